// Sensitivity of every candidate: the equivalence-theorem check.
#ifndef QUILLON_CRITERIA_SENSITIVITY_H
#define QUILLON_CRITERIA_SENSITIVITY_H

#include "arma.h"

// d_j = (<A, F_j> - trace(info A)) * s, with F_j the point information of
// candidate j; the pair (A, s) depends on the design only through S.
struct SensitivityKernel {
  arma::mat A;  // m x m, symmetric
  double s;
};

// With Minv = regularized_inverse(S), B = wb Minv and V = B wb':
// p = 1: A = B'B, s = 1/h;  p = 0: A = B' inv(V) B, s = 1;
// otherwise A = B' V^(p-1) B, s = (1/h)^(1/p) * trace(V^p)^(1/p - 1).
SensitivityKernel sensitivity_kernel(int p, const arma::mat& S, const arma::mat& wb);

// Sensitivity of every candidate at the design with information `info`
// (without infor0); the kernel is taken at info + infor0.
arma::vec sensitivity_vector(int p, const arma::mat& info, const arma::mat& infor0, const arma::mat& wb,
                             const arma::mat& candidates, int matrix_mode);

// The same values written to d[0], ..., d[N - 1] (N = the candidates' column
// count), for a caller that owns the result's memory.
void sensitivity_vector_into(int p, const arma::mat& info, const arma::mat& infor0, const arma::mat& wb,
                             const arma::mat& candidates, int matrix_mode, double* d);

#endif
