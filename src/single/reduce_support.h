// Weight optimisation that drops support points whose weight vanishes.
#ifndef QUILLON_SINGLE_REDUCE_SUPPORT_H
#define QUILLON_SINGLE_REDUCE_SUPPORT_H

#include <vector>

#include "common/merge_support_points.h"
#include "arma.h"
#include "criteria/problem.h"
#include "single/newton_weights.h"

// Optimises the weights with newton_weights, then repeatedly removes points
// whose weight is below 1e-6 and re-optimises, never going below min_support
// points.  Damped variant: the smallest weight goes, one at a time.  Line-search
// variant: small weights whose sensitivity is at most `tol` go together when the
// criterion does not worsen by more than 0.1 % + 1e-6 (else the single smallest
// is tried).  Reported weights are at least 1e-12 and sum to 1.
Support reduce_support(const Problem& problem, std::vector<int> support, const arma::vec& start,
                       int min_support, double tol, WeightVariant variant);

#endif
