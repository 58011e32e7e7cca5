// Whether a design's total information lets the combinations of interest be
// estimated.
#ifndef QUILLON_CRITERIA_ESTIMABILITY_H
#define QUILLON_CRITERIA_ESTIMABILITY_H

#include "arma.h"

// wb' must lie in the range of S, so S inv(S) wb' = wb' up to the inverse's
// ridge (relative tolerance 1e-6).  Orders below 0 are defined on singular
// designs too (the criterion then follows the information of the
// combinations), so they always pass.
bool combinations_estimable(int p, const arma::mat& wb, const arma::mat& S);

#endif
