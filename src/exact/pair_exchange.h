// Exchanges for the D- and A-type criteria with regressor vectors, evaluated
// exactly for every candidate by the rank-two update of the inverse.
//
// With F = [f_in, f_out] and C = diag(1, -1), M' = M + F C F' and
// M'^-1 = M^-1 - U K^-1 U', U = M^-1 F, K = C + F' M^-1 F, i.e.
//   K = [1 + d(in), d(in, out); d(in, out), d(out) - 1]
// with d(x, y) = f(x)' M^-1 f(y) (so det M' / det M = -det K: Fedorov's delta).
// For the combinations of interest V = wb M^-1 wb' and G = F' A F:
//   D: det V' / det V = det(K - G) / det K, A = M^-1 wb' V^-1 wb M^-1;
//   A: tr V' = tr V - tr(K^-1 G),          A = M^-1 wb' wb M^-1.
// The passes over the candidates go through the threaded kernel: two
// quadratic forms per design (d and g = f' A f), and the cross terms
// d(out, .) and g(out, .) of all design points tried at once, a block of
// candidates at a time.
#ifndef QUILLON_EXACT_PAIR_EXCHANGE_H
#define QUILLON_EXACT_PAIR_EXCHANGE_H

#include <vector>

#include "exact/exchange_step.h"

// The per-design passes.
struct PairPasses {
  arma::mat A;     // m x m kernel of g
  arma::vec d;     // d(x) for every candidate
  arma::vec g;     // g(x) = f' A f for every candidate (empty when it equals d)
  bool g_is_d = false;
};

// Whether the pair exchange applies: regressor vectors and order 0 or 1.
bool pair_exchange_applies(const ExactProblem& problem);

PairPasses pair_passes(const ExactProblem& problem, const RunInformation& state);

// The candidates whose single added run would lower the loss most (largest
// g / (1 + d)), best first, among those with room; at most `keep`.
std::vector<arma::uword> promising_candidates(const ExactProblem& problem, const PairPasses& passes,
                                              const DesignRuns& design, arma::uword keep);

// The best exchange of a run at any of the design points `outs` for any of
// the candidates `ins`: the cross terms are formed for these pairs only.
ExchangeChoice best_pair_in(const ExactProblem& problem, const RunInformation& state, const PairPasses& passes,
                            const DesignRuns& design, const std::vector<arma::uword>& outs,
                            const std::vector<arma::uword>& ins);

// For each design point of `outs` (those with runs, in that order) the best
// exchange of one of its runs for any other candidate with room; of those,
// the one of smallest loss (the earlier design point on ties).
ExchangeChoice best_pair_over_all(const ExactProblem& problem, const RunInformation& state,
                                  const PairPasses& passes, const DesignRuns& design,
                                  const std::vector<arma::uword>& outs);

// Whether Fedorov's delta bounds the search: D with every parameter of
// interest (g = d).  Then an exchange of `out` for `in` multiplies det M by
//   delta = (1 + d(in)) (1 - d(out)) + d(in, out)^2 <= 1 + d(in) - d(out)
// (Cauchy-Schwarz: d(in, out)^2 <= d(in) d(out)), so a candidate can beat
// the best exchange found only when its d exceeds d(out) by more than that
// exchange's gain.
bool delta_bound_applies(const ExactProblem& problem);

// The working set for D with every parameter of interest, where a single
// added run gains more the larger its d: the `keep` candidates with room and
// the largest d (ties to the earlier candidate), ascending.  `scratch` is
// reused between calls.
std::vector<arma::uword> largest_d_candidates(const ExactProblem& problem, const PairPasses& passes,
                                              const DesignRuns& design, arma::uword keep,
                                              std::vector<double>& scratch);

// The candidates that could improve on the design by an exchange with any of
// its points (room left and d above the smallest d of the design's points),
// ascending.
std::vector<arma::uword> candidates_above(const ExactProblem& problem, const PairPasses& passes,
                                          const DesignRuns& design);

// The best improving exchange of a run at any of the design points `outs`
// for any of the candidates `ins`: candidates whose bound 1 + d(in) - d(out)
// for the smallest d(out) cannot beat the best exchange found are skipped,
// and the cross terms of the others come a block at a time
// (exact/cross_terms.h).  Only when delta_bound_applies().  `partners`, when
// given, receives for each design point the best improving candidate seen
// for it (ascending, without repeats): exchanges worth trying next.
ExchangeChoice best_pair_bounded(const ExactProblem& problem, const RunInformation& state,
                                 const PairPasses& passes, const DesignRuns& design,
                                 const std::vector<arma::uword>& outs, const std::vector<arma::uword>& ins,
                                 std::vector<arma::uword>* partners = nullptr);

// d after one exchange (a run moved from `out` to `in`) when g = d, by the
// rank-two update of the inverse before it (`Minv_before`): two inner
// products per candidate instead of a quadratic form.  passes.A is left as
// it was; only for the bounded search, which does not read it.
void update_d_after_exchange(const ExactProblem& problem, const arma::mat& Minv_before, arma::uword in,
                             arma::uword out, PairPasses& passes);

#endif
