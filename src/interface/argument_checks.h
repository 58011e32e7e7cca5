// Argument checks made at the interface, before an engine runs: an argument
// R can send is either valid for the engine or refused here with a message
// naming it.
#ifndef QUILLON_INTERFACE_ARGUMENT_CHECKS_H
#define QUILLON_INTERFACE_ARGUMENT_CHECKS_H

#include <vector>

#include "quillon_arma.h"

// The randomized exchange solver's arguments.  Fails (std::invalid_argument) on a seed outside [0, 2^64), an order below
// -1, an efficiency target outside (0, 1), max_iter below 1, an empty or
// row-less candidate set, a matrix-mode row count that is not a square, a wb
// that is not h x m with 1 <= h <= m, an infor0 that is not m x m, non-finite
// wb or infor0, an infor0 that is not positive semidefinite, and init_idx
// entries that are NA or not candidate numbers.
void check_certified_arguments(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                               const arma::mat& infor0, const std::vector<int>& init_idx, double efficiency,
                               int max_iter, double seed);

// A base information (infor0) should be symmetric; the engines use its
// symmetric part.  Where that part gives no criterion value (NaN), the cause is
// the asymmetry, and this fails with a message naming infor0 and its first
// entry that differs from its transpose by more than rounding (1e-8 of the
// largest entry).  Returns without failing for a symmetric (or non-finite, or
// non-square) infor0.
void check_base_information_symmetric(const arma::mat& infor0);

#endif
