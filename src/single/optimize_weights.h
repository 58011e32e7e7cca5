// Optimal weights over the whole candidate set.
#ifndef QUILLON_SINGLE_OPTIMIZE_WEIGHTS_H
#define QUILLON_SINGLE_OPTIMIZE_WEIGHTS_H

#include <vector>

#include "common/support.h"
#include "arma.h"

// The design (support in ascending candidate order) and its criterion value.
struct WeightedDesign : Support {
  double value;
};

// Every candidate starts as a support point with weight 1/N; the damped Newton
// driver removes vanishing points down to min_support.
WeightedDesign optimize_weights(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                const arma::mat& infor0, int min_support);

#endif
