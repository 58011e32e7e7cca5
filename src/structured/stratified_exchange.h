// The descent of the exchange for designs with nested strata of runs: the
// whole plots and sub-plots of a split-split-plot experiment, in which the
// very hard to change variables keep one value per whole plot and the hard
// ones one value per sub-plot.
//
// With V = I + eta_1 Z_1 Z_1' + eta_2 Z_2 Z_2' (whole plots 1, sub-plots 2
// nested in them) the information is
//   M = X'V^-1 X = X'X - sum_k sum_g c_kg s_kg s_kg',  s_kg = sum_{r in g} w_kr f_r,
// a sum over the strata k of weighted group sums: for sub-plots s of m_s runs
// w = 1 and c = eta_2 / (1 + m_s eta_2); for whole plots w_r = a_s = 1 / (1 +
// m_s eta_2), the weight of run r's sub-plot, and c = eta_1 / (1 + eta_1 sum_s
// m_s a_s) over the sub-plots of the whole plot. A trial changes M only
// through the rows it moves and the sums of their groups, so every trial is
// an update of M by the moved rows (never a new product of all runs). From a
// start, passes repeat until one improves nothing: each variable held within
// a stratum moved to its best level for all runs of each group of that
// stratum; each run to the best point with the same held levels; and two runs
// with the same held levels in different groups trading places.
#ifndef QUILLON_STRUCTURED_STRATIFIED_EXCHANGE_H
#define QUILLON_STRUCTURED_STRATIFIED_EXCHANGE_H

#include <vector>

#include "arma.h"
#include "structured/structured_exchange.h"

// One stratum: the group of every run, its weight in the group's sum, and
// the weight c of each group's sum in M. Indices are 0-based.
struct Stratum {
  std::vector<arma::uword> group;
  arma::vec weight;
  arma::vec c;
};

// The points and moves: as StructuredSpace, with `held[v]` the stratum
// within whose groups variable v keeps one level (-1: the variable is set
// per run).
struct StratifiedSpace {
  const arma::mat& regressors;
  std::vector<arma::Mat<int>> neighbours;
  std::vector<int> held;
  std::vector<std::vector<arma::uword>> pools;
  std::vector<arma::uword> pool_of;
};

StructuredDescent stratified_descent(const StratifiedSpace& space, const StructuredCriterion& criterion,
                                     std::vector<arma::uword> index, const std::vector<Stratum>& strata,
                                     double ridge, int max_passes);

#endif
