// Newton-type ascent of the compound criterion over the weights of a fixed support.
#ifndef QUILLON_COMPOUND_COMPOUND_NEWTON_WEIGHTS_H
#define QUILLON_COMPOUND_COMPOUND_NEWTON_WEIGHTS_H

#include <vector>

#include "compound/compound_components.h"
#include "compound/compound_derivatives.h"
#include "arma.h"

// P: the support's point information (cmp_support_information), n points.
// Works on the first n - 1 weights (the last is 1 minus their sum), starting
// from the first n - 1 entries of start (fewer fail with "Col::subvec():
// indices out of bounds or incorrectly used"); a start outside the simplex is
// allowed, but only steps inside it with every component state valid and a
// strictly larger Phi are taken.  At most 200 steps.  Returns n weights
// ([1.0] for fewer than two points), not clamped.  F, when given, holds the
// support's regressors (cmp_support_regressors) for the cheaper curvature of
// vector-mode components.
arma::vec compound_newton_weights(const std::vector<CmpComp>& comps, const CmpMatrixTable& P,
                                  const arma::vec& start, const CmpRegressorTable* F = nullptr);

#endif
