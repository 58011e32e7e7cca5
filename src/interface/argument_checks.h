// Argument checks made at the interface, before an engine runs: an argument
// R can send is either valid for the engine or refused here with a message
// naming it.
#ifndef QUILLON_INTERFACE_ARGUMENT_CHECKS_H
#define QUILLON_INTERFACE_ARGUMENT_CHECKS_H

#include <vector>

#include "arma.h"

// The randomized exchange solver's arguments.  Fails (std::invalid_argument) on a seed outside [0, 2^64), an order below
// -1, an efficiency target outside (0, 1), max_iter below 1, an empty or
// row-less candidate set, a matrix-mode row count that is not a square, a wb
// that is not h x m with 1 <= h <= m, an infor0 that is not m x m, non-finite
// wb or infor0, an infor0 that is not positive semidefinite, and init_idx
// entries that are NA or not candidate numbers.
void check_certified_arguments(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                               const arma::mat& infor0, const std::vector<int>& init_idx, double efficiency,
                               int max_iter, double seed);

// The exact-design exchange's arguments (base is the base information per
// run).  Fails (std::invalid_argument) with a message that starts with the
// argument's name, checked in this order: an empty or row-less candidate set,
// a matrix-mode row count that is not m * m, non-finite candidates, a wb that
// is not finite with m columns and at least one row, a base that is not finite
// and m x m, runs, max_count and starts below 1 (or NA), max_count times the
// candidate count below runs, a seed outside [0, 2^64), a start_idx that is
// neither empty nor one number per run, start_idx or approx_idx entries that
// are NA or not candidate numbers, approx_w not as long as approx_idx, and
// approx_w entries that are negative or not finite.
void check_exact_arguments(const arma::mat& wb, int matrix_mode, const arma::mat& candidates, const arma::mat& base,
                           const std::vector<int>& start_idx, int runs, int max_count,
                           const std::vector<int>& approx_idx, const std::vector<double>& approx_w, int starts,
                           double seed);

// A base information (infor0) should be symmetric; the engines use its
// symmetric part.  Where that part gives no criterion value (NaN), the cause is
// the asymmetry, and this fails with a message naming infor0 and its first
// entry that differs from its transpose by more than rounding (1e-8 of the
// largest entry).  Returns without failing for a symmetric (or non-finite, or
// non-square) infor0.
void check_base_information_symmetric(const arma::mat& infor0);

#endif
