// The single-criterion exchange loop.
#ifndef QUILLON_SINGLE_EXCHANGE_H
#define QUILLON_SINGLE_EXCHANGE_H

#include <vector>

#include "common/support.h"
#include "arma.h"

struct ExchangeSettings {
  int min_support;
  int max_iter;
  double tol;
  bool verbose;
  int weight_method;  // 0 damped; otherwise line search; 1 also enables batch additions
  int max_add;
};

// The design (by ascending candidate number) and how the loop ended.
struct OptimalDesign : Support {
  double sensitivity;      // largest sensitivity of the final design
  int iter;
  double value;
};

OptimalDesign appro_opt(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                        const arma::mat& infor0, const std::vector<int>& init_idx, const ExchangeSettings& settings);

#endif
