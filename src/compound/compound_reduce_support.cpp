#include "compound/compound_reduce_support.h"

#include "compound/compound_derivatives.h"
#include "compound/compound_state.h"
#include "compound/compound_newton_weights.h"
#include "host.h"

namespace {

// The Newton weights of the support idx from a start.
arma::vec newton_weights_on(const std::vector<CmpComp>& comps, const std::vector<int>& idx, const arma::vec& start) {
  const CmpMatrixTable P = cmp_support_information(comps, idx);
  const CmpRegressorTable F = cmp_support_regressors(comps, idx);
  return compound_newton_weights(comps, P, start, &F);
}

// Whether every component's information stays positive definite on the trial
// design, so that removing the point cannot leave a component unidentified.
bool keeps_components_definite(const std::vector<CmpComp>& comps, const std::vector<int>& support,
                               const arma::vec& weights) {
  for (const CmpComp& comp : comps) {
    const arma::mat M = cmp_design_information(comp, support, weights) + *comp.infor0;
    arma::mat R;
    if (!arma::chol(R, 0.5 * (M + M.t()))) return false;
  }
  return true;
}

// Position of the smallest weight; the first of equal minima.
arma::uword first_minimum(const arma::vec& w) {
  arma::uword r = 0;
  for (arma::uword i = 1; i < w.n_elem; ++i) {
    if (w[i] < w[r]) r = i;
  }
  return r;
}

}  // namespace

Support compound_reduce_support(const std::vector<CmpComp>& comps, const std::vector<int>& support,
                                const arma::vec& start, int min_support) {
  Support out{support, arma::vec()};
  std::vector<int>& idx = out.index;
  arma::vec& w = out.weight;
  if (idx.size() > 1) w = newton_weights_on(comps, idx, start);

  while (idx.size() > 1) {
    if (!(w.min() < 1e-6)) break;
    host::check_interrupt();
    if (static_cast<long long>(min_support) >= static_cast<long long>(idx.size())) break;
    const arma::uword r = first_minimum(w);

    std::vector<int> trial_idx(idx);
    trial_idx.erase(trial_idx.begin() + static_cast<std::ptrdiff_t>(r));
    arma::vec trial_w = w;
    trial_w.shed_row(r);
    trial_w = arma::clamp(trial_w, 0.0, arma::datum::inf);
    trial_w /= arma::sum(trial_w);
    if (!keeps_components_definite(comps, trial_idx, trial_w)) break;

    idx.swap(trial_idx);
    w.shed_row(r);  // the optimiser's weights, not the clamped trial ones
    if (idx.size() > 1) {
      w /= arma::sum(w);
      w = newton_weights_on(comps, idx, w);
    }
  }

  if (idx.size() == 1) {
    w = arma::vec{1.0};
  } else if (!idx.empty()) {
    w = arma::clamp(w, 1e-12, arma::datum::inf);
    w /= arma::sum(w);
  }
  return out;
}
