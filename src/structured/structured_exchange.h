// The descent of the exchange for designs whose runs are correlated by their
// structure: blocks (fixed or random effects) and whole plots of a split-plot
// experiment, in which the hard-to-change variables keep one value.
//
// The runs form groups of given sizes; the information is
//   M = X'X - sum_g c_g s_g s_g',  s_g = X_g' 1,
// with c_g = eta / (1 + n_g eta) for random effects (X'V^-1X, V = I + eta Z Z')
// and c_g = 1 / n_g for fixed block effects (the parameters then exclude the
// intercept). From a start, passes of three moves repeat until one improves
// nothing: each hard variable of each group to its best level (all runs of the
// group at once); each run to the best point that keeps its group's hard levels
// (all such points screened at once by the determinant lemma and Woodbury's
// identity where the criterion allows, the best three confirmed on the
// criterion); and two runs of different groups, with the same hard levels,
// trading places.
#ifndef QUILLON_STRUCTURED_STRUCTURED_EXCHANGE_H
#define QUILLON_STRUCTURED_STRUCTURED_EXCHANGE_H

#include <vector>

#include "arma.h"

// The points and moves of a structured problem. Indices are 0-based.
struct StructuredSpace {
  const arma::mat& regressors;                       // p x N, one column per point
  std::vector<arma::Mat<int>> neighbours;            // per variable N x L_v: the point with level l of v, or -1
  std::vector<bool> hard;                            // per variable: held constant within a group
  std::vector<std::vector<arma::uword>> pools;       // the points of each combination of hard levels
  std::vector<arma::uword> pool_of;                  // N: the pool of each point
};

// The criterion: the loss of an information matrix M for the combinations K
// (h x p), ln det(K M^-1 K') / h for order 0 and (tr (K M^-1 K')^order / h)^(1 /
// order) otherwise; +Inf where M cannot be factorised.
struct StructuredCriterion {
  arma::mat K;
  int order;
};

double structured_loss(const arma::mat& M, const StructuredCriterion& criterion);

struct StructuredDescent {
  std::vector<arma::uword> index;  // the point of each run
  double loss;
  int passes;
  bool converged;
};

// The descent from the runs `index` (group[i]: the group of run i; c_g: the
// weight of each group's sum), with `ridge` times the identity added to M in
// every loss (0: none), for at most max_passes passes.
StructuredDescent structured_descent(const StructuredSpace& space, const StructuredCriterion& criterion,
                                     std::vector<arma::uword> index, const std::vector<arma::uword>& group,
                                     const arma::vec& c_g, double ridge, int max_passes);

#endif
