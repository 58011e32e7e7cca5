/*
 * Improves a design step by step until no candidate's sensitivity exceeds the tolerance, the pass
 * limit is reached or progress stalls. Each pass optimises the weights, merges repeated
 * candidates, rebuilds the component states and looks up the candidate of largest sensitivity.
 * That candidate decides the next pass: a new one enters with a small weight, while one already in
 * the support leads to another optimisation of the same points. Psi and Phi are computed once at
 * the end, from the sorted design.
 */
#include "compound/compound_exchange.h"

#include <algorithm>
#include <numeric>
#include <ostream>

#include "common/merge_support_points.h"
#include "common/support.h"
#include "compound/compound_derivatives.h"
#include "compound/compound_failure.h"
#include "compound/compound_state.h"
#include "compound/compound_reduce_support.h"
#include "host.h"

namespace {

Support optimise(const std::vector<CmpComp>& comps, const Support& design, int min_support) {
  const Support reduced = compound_reduce_support(comps, design.index, design.weight, min_support);
  // Merging comes after the reduction because the reduction keeps repeated candidates as separate
  // points.
  return merge_support_points(reduced.index, reduced.weight);
}

CmpBestCandidate best_candidate(const std::vector<CmpComp>& comps, const Support& design) {
  return cmp_max_sensitivity(comps, cmp_build_states(comps, design.index, design.weight));
}

// Adds candidate j with weight 0.001 and scales the others by 0.999.
Support with_candidate(const Support& design, int j) {
  Support trial{design.index, arma::vec(design.weight.n_elem + 1)};
  trial.index.push_back(j);
  // A total of 1 is preserved: weights 0.6 and 0.4 become 0.5994 and 0.3996, plus 0.001 for the
  // new point.
  trial.weight.head(design.weight.n_elem) = 0.999 * design.weight;
  trial.weight[design.weight.n_elem] = 0.001;
  return trial;
}

}  // namespace

CmpDesign compound_exchange(const std::vector<CmpComp>& comps, const std::vector<int>& init_idx, int min_support,
                            int max_iter, double tol, bool verbose) {
  if (init_idx.empty()) cmp_fail("compound: an explicit init_idx is required.");
  const double start_weight = 1.0 / static_cast<double>(init_idx.size());
  Support design = optimise(comps, Support{init_idx, arma::vec(init_idx.size()).fill(start_weight)}, min_support);
  CmpBestCandidate best = best_candidate(comps, design);
  int iter = 1;

  double previous = best.max_d;
  // iter starts at 1, so max_iter = 5 allows at most four passes and max_iter = 1 returns the
  // first optimised design. A NaN maximum would fail the comparison and end the loop too.
  while (best.max_d > tol && max_iter > iter) {
    host::check_interrupt();
    const bool in_support = std::find(design.index.begin(), design.index.end(), best.index) != design.index.end();
    design = optimise(comps, in_support ? design : with_candidate(design, best.index), min_support);
    best = best_candidate(comps, design);
    ++iter;
    if (verbose) {
      host::console() << "  iter " << iter << "   support " << design.index.size() << "   max d = " << best.max_d
                      << "\n";
    }
    // Re-optimising a support that already holds the best candidate and
    // getting no lower maximum means the loop cannot make progress.
    if (in_support && best.max_d >= previous - 1e-15) break;
    if (!(best.max_d > tol)) break;
    // Updated only after the stall test, which needs the maximum from before this pass.
    previous = best.max_d;
  }

  CmpDesign out;
  static_cast<Support&>(out) = sorted_by_candidate(design);
  const std::vector<CmpState> states = cmp_build_states(comps, out.index, out.weight);
  out.psi.set_size(states.size());
  for (std::size_t k = 0; k < states.size(); ++k) out.psi[k] = states[k].psi;
  out.value = cmp_compound_value(comps, states);
  // best was refreshed after the last optimisation, so it describes the returned design.
  out.sensitivity = best.max_d;
  out.iter = iter;
  return out;
}
