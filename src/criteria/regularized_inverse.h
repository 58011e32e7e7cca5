// Inverse of a total information matrix that may be singular.
#ifndef QUILLON_CRITERIA_REGULARIZED_INVERSE_H
#define QUILLON_CRITERIA_REGULARIZED_INVERSE_H

#include "arma.h"

// Inverts the symmetric part (S + S')/2 as a positive definite matrix; if that
// fails, with ridges r, 10r, ..., 10^11 r where r = max(mean diagonal, 1) * 1e-12;
// if all fail, returns the Moore-Penrose pseudo-inverse of the symmetric part
// ("pinv(): svd failed" when that decomposition fails).  Callers cannot tell
// which path was taken.  A non-square S fails with the "addition" size error.
arma::mat regularized_inverse(const arma::mat& S);

#endif
