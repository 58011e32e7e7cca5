// The single-criterion exchange loop.
#ifndef QUILLON_SINGLE_EXCHANGE_H
#define QUILLON_SINGLE_EXCHANGE_H

#include <vector>

#include "quillon_arma.h"

struct ExchangeSettings {
  int min_support;
  int max_iter;
  double tol;
  bool verbose;
  int weight_method;  // 0 damped; otherwise line search; 1 also enables batch additions
  int max_add;
};

struct OptimalDesign {
  std::vector<int> index;  // 1-based, ascending
  arma::vec weight;
  double sensitivity;      // largest sensitivity of the final design
  int iter;
  double value;
};

OptimalDesign appro_opt(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                        const arma::mat& infor0, const std::vector<int>& init_idx, const ExchangeSettings& settings);

// Initial support from the extremes of rows first_row.. of X (read in place): for each row, the e
// not yet chosen candidates with the smallest and the e with the largest
// value, e = floor(target / (2 * rows)) limited by what is left; then filled up
// in candidate order to `target` points.  Returns 1-based numbers.
std::vector<int> initial_extreme_design(const arma::mat& X, arma::uword first_row, arma::uword target);

#endif
