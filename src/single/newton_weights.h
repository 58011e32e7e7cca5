// Newton-type optimisation of the weights of a fixed support.
#ifndef QUILLON_SINGLE_NEWTON_WEIGHTS_H
#define QUILLON_SINGLE_NEWTON_WEIGHTS_H

#include <vector>

#include "arma.h"
#include "criteria/problem.h"

enum class WeightVariant {
  line_search,  // projected Newton direction, simplex-bounded Armijo backtracking
  damped        // full Newton steps scaled by a factor halved whenever a step leaves the simplex
};

// The weights of a support of the problem `full` (whose order, wb and base
// information they use).  The optimiser works on the first n - 1 weights x
// (the free weights); the last weight is always 1 - sum(x).
struct WeightProblem {
  const Problem& full;
  const std::vector<arma::mat>& F;  // point information of the support points, n >= 2
  // In vector mode, the regressor vectors of the support (m x n, F_i = f_i f_i'):
  // every difference D_j then has rank two and the curvature comes from two
  // n x n Gram matrices.  Null in matrix mode.
  const arma::mat* regressors = nullptr;
};

// The criterion before its monotone transformation, as a function of the free
// weights (smaller is better): ln det V for p = 0, trace(V^p) for p > 0 and
// -trace(V^p) for p < 0 (where the criterion falls as trace(V^p) rises).
// +Inf where ln det V is undefined.
double weight_objective(const WeightProblem& problem, const arma::vec& x);

// Keeps a direction d for the free weights x inside the simplex: entries that
// would push a zero weight below zero are cut, and while the last weight is
// zero the direction is rebalanced so that it does not lower that weight.
void project_direction(arma::vec& d, const arma::vec& x);

// Optimised weights (n entries: the free weights, then 1 - their sum) starting
// from the first n - 1 entries of `start` ("Col::subvec(): indices out of
// bounds or incorrectly used" when there are fewer).
arma::vec newton_weights(const WeightProblem& problem, const arma::vec& start, WeightVariant variant);

#endif
