// The seven entry points of the compound engine; components arrive validated.
#include "compound/compound_engine.h"

#include <utility>

#include "compound/compound_failure.h"
#include "compound/compound_state.h"
#include "compound/compound_reduce_support.h"

// Takes the weights as given, without scaling them to sum to 1. No component check is needed here,
// because an empty component list gives 0.
double compound_criterion(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w) {
  return cmp_compound_value(comps, cmp_build_states(comps, idx, w));
}

// One efficiency per component, in component order; lambda is not applied.
arma::vec compound_psi(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w) {
  const std::vector<CmpState> states = cmp_build_states(comps, idx, w);
  arma::vec psi(states.size());
  for (std::size_t k = 0; k < states.size(); ++k) psi[k] = states[k].psi;
  return psi;
}

arma::vec compound_dirderiv(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w) {
  // Must come first, because the sensitivity reads the candidate count from component 0.
  cmp_require_components(comps.size());
  return cmp_sensitivity(comps, cmp_build_states(comps, idx, w));
}

CmpVerification compound_verify(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                const arma::vec& w) {
  cmp_require_components(comps.size());
  const std::vector<CmpState> states = cmp_build_states(comps, idx, w);
  const CmpBestCandidate best = cmp_max_sensitivity(comps, states);
  // Both efficiencies are homogeneous of degree one in the information, so
  // sum_k tr(G_k M_k) equals Phi unless a ridge, pseudo-inverse or fallback
  // value entered: a cheap consistency check for the caller.
  double euler = 0.0;
  // The elementwise product with M' sums to tr(G M) without forming the matrix product. For one A
  // component with h = 1, wb = 1, lambda = 1 and M = 4: C = 0.25, psi = 4, S = 0.0625, scale = 16
  // and G = 1, so euler is 4, the same as Phi.
  for (const CmpState& s : states) euler += arma::accu(s.G % s.M.t());
  return {best.index, best.max_d, cmp_compound_value(comps, states), euler};
}

CmpGradientHessian compound_grad_hess(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                      const arma::vec& w) {
  cmp_require_components(comps.size());
  // The last weight is 1 minus the others, so a single point leaves no free weight to
  // differentiate by.
  if (idx.size() < 2) cmp_fail("compound: need at least two support points.");
  const CmpMatrixTable D = cmp_difference_matrices(cmp_support_information(comps, idx));
  const CmpRegressorTable F = cmp_support_regressors(comps, idx);
  const std::vector<CmpState> states = cmp_build_states(comps, idx, w);
  return cmp_gradient_hessian(comps, states, D, &F);
}

CmpWeights compound_weights(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& w,
                            int min_support) {
  cmp_require_components(comps.size());
  Support design = compound_reduce_support(comps, idx, w, min_support);
  // Evaluated on the reduced design, whose support can be shorter than idx, and before the move
  // below takes its contents away.
  const double value = cmp_compound_value(comps, cmp_build_states(comps, design.index, design.weight));
  CmpWeights out;
  // Fills only the Support base; value is set separately.
  static_cast<Support&>(out) = std::move(design);
  out.value = value;
  return out;
}

CmpDesign compound_appro_opt(const std::vector<CmpComp>& comps, const std::vector<int>& init_idx,
                             int min_support, int max_iter, double tol, bool verbose) {
  cmp_require_components(comps.size());
  return compound_exchange(comps, init_idx, min_support, max_iter, tol, verbose);
}
