// Weight optimisation on a support that drops vanishing points.
#ifndef QUILLON_COMPOUND_COMPOUND_REDUCE_SUPPORT_H
#define QUILLON_COMPOUND_COMPOUND_REDUCE_SUPPORT_H

#include <vector>

#include "common/merge_support_points.h"
#include "compound/compound_components.h"
#include "arma.h"

// Optimises the weights with compound_newton_weights, then, while the smallest
// weight is below 1e-6 and the support has more than max(min_support, 1)
// points, removes the first point of smallest weight and optimises again; a
// removal that would leave some component's total information not positive
// definite ends the removals.  Repeated candidates stay separate points.
// Returned weights: [1.0] for one point, otherwise raised to at least 1e-12
// and divided by their sum; none for an empty support.
Support compound_reduce_support(const std::vector<CmpComp>& comps, const std::vector<int>& support,
                                const arma::vec& start, int min_support);

#endif
