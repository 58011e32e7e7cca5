// The single-criterion loss of a weighted design (smaller is better).
#ifndef QUILLON_CRITERIA_CRITERION_H
#define QUILLON_CRITERIA_CRITERION_H

#include <vector>

#include "arma.h"

// With S = infor0 + information_matrix(idx, w) and V = wb inv(S) wb' (h x h):
// p = 0: ln det(V) / h; otherwise (trace(V^p) / h)^(1/p).  The log-determinant
// is taken without forming det(V), so it stays finite where det(V) leaves the
// double range: -Inf for an exactly singular V, NaN for a negative determinant.
double criterion_value(int p, const std::vector<int>& idx, const arma::vec& w, int matrix_mode,
                       const arma::mat& candidates, int m, const arma::mat& wb, const arma::mat& infor0);

// The criterion of a covariance matrix V (h x h, h = wb's row count).
double criterion_of_covariance(int p, const arma::mat& V, double h);

// ln det(V) as the determinant's logarithm: -Inf when V is exactly singular,
// NaN when det(V) < 0 or V holds NaN; "det(): failed to find determinant" when
// the factorisation fails on finite input.
double log_determinant(const arma::mat& V);

#endif
