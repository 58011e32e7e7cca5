// Integer powers of a square matrix.
#ifndef QUILLON_CRITERIA_MATRIX_POWER_H
#define QUILLON_CRITERIA_MATRIX_POWER_H

#include "arma.h"

// V^k: the identity for k = 0, powers of V for k > 0 and powers of
// regularized_inverse(V) for k < 0.  Computed by repeated squaring, so any
// 32-bit order (and the order - 1 or - 2 that the optimiser needs) costs at
// most about 2 log2|k| products.
arma::mat matrix_power(const arma::mat& V, long long k);

#endif
