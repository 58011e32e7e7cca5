// The compound engine's entry points, one per registered compound routine.
// Each takes components already read by cmp_read_components.
#ifndef QUILLON_COMPOUND_COMPOUND_ROUTINES_H
#define QUILLON_COMPOUND_COMPOUND_ROUTINES_H

#include <vector>

#include "common/support.h"
#include "compound/cmp_components.h"
#include "quillon_arma.h"

// max_d is the sensitivity of candidate index; euler is the sum of tr(G_k M_k), which matches
// value up to rounding as long as no ridge, pseudo-inverse or fallback value entered the states.
struct CmpVerification {
  int index;  // 1-based
  double max_d;
  double value;
  double euler;
};

// Derivatives for the first n - 1 weights; an increase in one of them is taken from the last
// point's weight.
struct CmpGradientHessian {
  arma::vec gradient;
  arma::mat hessian;
};

struct CmpWeights : Support {
  double value;
};

// The design (by ascending candidate number) and how the loop ended.
struct CmpDesign : Support {
  double sensitivity;
  // Starts at 1 for the initial optimisation and grows by one per exchange pass.
  int iter;
  double value;
  // One efficiency per component, without its lambda; value is their lambda-weighted sum.
  arma::vec psi;
};

double compound_criterion(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w);
arma::vec compound_psi(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w);
arma::vec compound_dirderiv(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w);
CmpVerification compound_verify(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                const arma::vec& w);
CmpGradientHessian compound_grad_hess(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                      const arma::vec& w);
// A min_support below 1 acts like 1, since the last remaining point is not removed.
CmpWeights compound_weights(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w,
                            int min_support);
CmpDesign compound_appro_opt(const std::vector<CmpComp>& comps, const std::vector<int>& init_idx,
                             int min_support, int max_iter, double tol, bool verbose);

#endif
