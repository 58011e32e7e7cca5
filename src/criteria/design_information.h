// The point information of a candidate and the information matrix of a
// weighted design (the layouts: criteria/problem.h).
#ifndef QUILLON_CRITERIA_DESIGN_INFORMATION_H
#define QUILLON_CRITERIA_DESIGN_INFORMATION_H

#include <vector>

#include "arma.h"
#include "criteria/problem.h"

// Point information of candidate column `column` (0-based).  A column outside
// the candidate set fails with "Mat::col(): index out of bounds".  In matrix
// mode a short column is padded with zeros and a long one truncated to m*m.
arma::mat point_information(int matrix_mode, const arma::mat& candidates, int m, arma::uword column);

// Adds weight * point information of candidate number `number` (1-based) to M.
void add_point_information(arma::mat& M, double weight, int matrix_mode, const arma::mat& candidates,
                           int m, int number);

// M = sum_i w[i] * point_information(idx[i] - 1), idx 1-based, weights used as
// given.  Fails with "Mat::col(): index out of bounds" for a bad number and
// "Mat::operator(): index out of bounds" when w is shorter than idx, each
// position checked in turn.
arma::mat information_matrix(const std::vector<int>& idx, const arma::vec& w, int matrix_mode,
                             const arma::mat& candidates, int m);

// The failures information_matrix would raise for this support and these
// weights, in the same order, without forming any matrix.
void check_support(const std::vector<int>& idx, const arma::vec& w, arma::uword n_candidates);

// Whether infor0 has the order m of the problem's information matrices.  A
// routine whose infor0 does not fit is bound to fail with the "addition" size
// error; the routines raise it before they form an m x m matrix, since m
// follows the candidate matrix's row count and a transposed candidate matrix
// would otherwise cost matrices of its column length squared first.
bool base_information_fits(const arma::mat& infor0, int m);

#endif
