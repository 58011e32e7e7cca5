// The compound engine's entry points, one per registered compound routine.
// Each takes components already read by cmp_read_components.
#ifndef QUILLON_COMPOUND_COMPOUND_ENGINE_H
#define QUILLON_COMPOUND_COMPOUND_ENGINE_H

#include <vector>

#include "arma.h"
#include "common/support.h"
#include "compound/compound_components.h"
#include "compound/compound_derivatives.h"
#include "compound/compound_exchange.h"

// The best candidate and its sensitivity, next to Phi and the trace sum it can be compared with. A
// max_d at or below zero means that moving weight towards a single candidate gives no first-order
// gain.
struct CmpVerification {
  int index;  // 1-based
  double max_d;
  double value;
  double euler;
};

// The Support part is the reduced design, so its index can be shorter than the one passed in;
// value is Phi at that design.
struct CmpWeights : Support {
  double value;
};

double compound_criterion(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w);
arma::vec compound_psi(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w);
arma::vec compound_dirderiv(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w);
CmpVerification compound_verify(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                const arma::vec& w);
CmpGradientHessian compound_grad_hess(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                      const arma::vec& w);
CmpWeights compound_weights(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w,
                            int min_support);
// init_idx brings no weights: the search starts from equal ones, and an empty list fails.
CmpDesign compound_appro_opt(const std::vector<CmpComp>& comps, const std::vector<int>& init_idx,
                             int min_support, int max_iter, double tol, bool verbose);

#endif
