// The compound engine's inverse of an information or covariance matrix.
#ifndef QUILLON_COMPOUND_COMPOUND_SAFE_INVERSE_H
#define QUILLON_COMPOUND_COMPOUND_SAFE_INVERSE_H

#include "arma.h"

// Inverts the symmetric part As = (A + A')/2 through its Cholesky factor; when
// As is not numerically positive definite, through the factor of As + eps I
// with eps = (|tr(As)|/n + 1) * 1e-12, 10 eps, ..., 10^11 eps; then the
// Moore-Penrose pseudo-inverse of As; and when even that fails, the identity.
// It never fails for lack of definiteness (a state can always be built), but
// a triangular factor that cannot be inverted fails with
// "inv(): matrix is singular".  An empty matrix gives an empty matrix.
//
// Not interchangeable with the single engine's regularized_inverse: the ridge
// starts differently and the last resort differs.
arma::mat cmp_safe_inverse(const arma::mat& A);

#endif
