#include "exact/pair_exchange.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "common/quadratic_forms.h"
#include "common/threads.h"
#include "exact/cross_terms.h"
#include "exact/pair_scores.h"
#include "exact/start_threads.h"

bool pair_exchange_applies(const ExactProblem& problem) {
  return problem.matrix_mode == 0 && (problem.p == 0 || problem.p == 1);
}

PairPasses pair_passes(const ExactProblem& problem, const RunInformation& state) {
  const arma::mat& wb = *problem.wb;
  const arma::mat& X = *problem.candidates;
  PairPasses passes;
  const arma::mat B = wb * state.Minv;
  if (problem.p == 0) {
    arma::mat V = B * wb.t();
    V = 0.5 * (V + V.t());
    arma::mat Vinv;
    if (!arma::inv_sympd(Vinv, V)) Vinv = arma::pinv(V);
    passes.A = B.t() * Vinv * B;
    // With as many independent combinations as parameters, A is M^-1 itself.
    passes.g_is_d = wb.n_rows == wb.n_cols && arma::rank(wb) == wb.n_rows;
  } else {
    passes.A = B.t() * B;
  }
  passes.A = 0.5 * (passes.A + passes.A.t());
  passes.d.set_size(X.n_cols);
  candidate_quadratic_forms_into(state.Minv, X, false, passes.d.memptr());
  if (!passes.g_is_d) {
    passes.g.set_size(X.n_cols);
    candidate_quadratic_forms_into(passes.A, X, false, passes.g.memptr());
  }
  return passes;
}

namespace {

double loss_after(int p, double loss, double score, double h) {
  return p == 0 ? loss + std::log(score) / h : loss + score / h;
}

// A first threshold for the `keep` candidates of largest value(j) among those
// with room: the value that about twice `keep` of them reach, estimated from
// every stride-th candidate (in `sample`, reused), so that the exact selection
// looks at those few only.  -Inf when the sample is too small to say; the
// caller takes all candidates when fewer than `keep` reach it.
template <typename Value>
double sampled_floor(const ExactProblem& problem, const DesignRuns& design, arma::uword n, arma::uword keep,
                     const Value& value, std::vector<double>& sample) {
  sample.clear();
  const arma::uword stride = std::max<arma::uword>(1, n / 512);
  for (arma::uword j = 0; j < n; j += stride)
    if (has_room(problem, design, j)) sample.push_back(value(j));
  const double estimated_room = static_cast<double>(sample.size()) * static_cast<double>(stride);
  const std::size_t rank =
      static_cast<std::size_t>(2.0 * static_cast<double>(keep) / std::max(estimated_room, 1.0) *
                               static_cast<double>(sample.size())) + 8;
  if (rank >= sample.size()) return -std::numeric_limits<double>::infinity();
  std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(rank), sample.end(),
                   std::greater<double>());
  return sample[rank];
}

}  // namespace

std::vector<arma::uword> promising_candidates(const ExactProblem& problem, const PairPasses& passes,
                                              const DesignRuns& design, arma::uword keep) {
  const arma::vec& g = passes.g_is_d ? passes.d : passes.g;
  const arma::uword n = passes.d.n_elem;
  auto gain = [&](arma::uword j) { return g[j] / (1.0 + passes.d[j]); };
  std::vector<double> sample;
  double floor = sampled_floor(problem, design, n, keep, gain, sample);
  // (gain, candidate) of those with room reaching it; all of them when fewer
  // than `keep` do.
  std::vector<std::pair<double, arma::uword>> open;
  for (int attempt = 0; attempt < 2; ++attempt) {
    open.clear();
    arma::uword with_room = 0;
    for (arma::uword j = 0; j < n; ++j) {
      if (!has_room(problem, design, j)) continue;
      ++with_room;
      const double v = gain(j);
      if (!(v < floor)) open.emplace_back(v, j);
    }
    keep = std::min<arma::uword>(keep, with_room);
    if (open.size() >= keep) break;
    floor = -std::numeric_limits<double>::infinity();
  }
  // The largest gain first, the earlier candidate on ties.
  auto better = [](const std::pair<double, arma::uword>& a, const std::pair<double, arma::uword>& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  };
  keep = std::min<arma::uword>(keep, open.size());
  if (keep < open.size()) std::nth_element(open.begin(), open.begin() + keep, open.end(), better);
  open.resize(keep);
  std::sort(open.begin(), open.end(), better);
  std::vector<arma::uword> out(keep);
  for (arma::uword i = 0; i < keep; ++i) out[i] = open[i].second;
  return out;
}

std::vector<arma::uword> largest_d_candidates(const ExactProblem& problem, const PairPasses& passes,
                                              const DesignRuns& design, arma::uword keep,
                                              std::vector<double>& scratch) {
  const arma::vec& d = passes.d;
  const arma::uword n = d.n_elem;
  std::vector<arma::uword> out;
  if (n == 0 || keep == 0) return out;
  double floor = sampled_floor(problem, design, n, keep, [&](arma::uword j) { return d[j]; }, scratch);
  // The candidates with room at or above it, in order (all of them when
  // fewer than `keep` reach it).
  std::vector<arma::uword> reached;
  arma::uword with_room = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    reached.clear();
    with_room = 0;
    for (arma::uword j = 0; j < n; ++j) {
      if (!has_room(problem, design, j)) continue;
      ++with_room;
      if (d[j] >= floor) reached.push_back(j);
    }
    if (reached.size() >= std::min<arma::uword>(keep, with_room)) break;
    floor = -std::numeric_limits<double>::infinity();
  }
  keep = std::min<arma::uword>(keep, with_room);
  if (keep == 0) return out;
  if (reached.size() < keep) {
    // Candidates whose d is NaN: none reaches any threshold; none is taken.
    keep = reached.size();
    if (keep == 0) return out;
  }
  // The keep-th largest d: the candidates above it, then those equal to it in order.
  scratch.clear();
  for (arma::uword j : reached) scratch.push_back(d[j]);
  std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(keep - 1), scratch.end(),
                   std::greater<double>());
  const double threshold = scratch[keep - 1];
  out.reserve(keep);
  arma::uword above = 0;
  for (arma::uword j : reached)
    if (d[j] > threshold) ++above;
  arma::uword ties = keep - above;
  for (arma::uword j : reached) {
    if (d[j] > threshold) out.push_back(j);
    else if (d[j] == threshold && ties > 0) {
      out.push_back(j);
      --ties;
    }
  }
  return out;
}

namespace {

// The best candidate found for one design point: the smallest score, the
// first candidate (in the order searched) on ties.
struct PointBest {
  double score = std::numeric_limits<double>::infinity();
  arma::uword in = 0;
};

// Candidates per block of the search below.
const std::size_t kPairBlock = 512;

// For each design point of `from`, the best exchange of one of its runs for
// one of the n candidates column(0), ..., column(n - 1), searched in that
// order (those without room skipped when `need_room`).  The cross terms
// d(out, x) and g(out, x) of every design point come a block of candidates at
// a time (exact/cross_terms.h), the blocks spread over the kernel's threads;
// the blocks' bests are combined in block order, so the result is that of
// one search in order.
template <typename Column>
std::vector<PointBest> best_per_point(const ExactProblem& problem, const RunInformation& state,
                                      const PairPasses& passes, const DesignRuns& design,
                                      const std::vector<arma::uword>& from, std::size_t n, const Column& column,
                                      bool need_room) {
  const arma::mat& X = *problem.candidates;
  const arma::uword k = from.size();
  const arma::vec& g = passes.g_is_d ? passes.d : passes.g;
  std::vector<PointBest> best(k);
  if (k == 0 || n == 0) return best;
  arma::mat F_out(X.n_rows, k);
  for (arma::uword t = 0; t < k; ++t) F_out.col(t) = X.col(from[t]);
  const arma::mat a = state.Minv * F_out;
  const CrossRows rows(passes.g_is_d ? a : arma::mat(arma::join_rows(a, passes.A * F_out)));
  const std::size_t padded = rows.padded();
  const std::size_t g_row = passes.g_is_d ? 0 : k;
  std::vector<double> k22(k), g_out(k);
  for (arma::uword t = 0; t < k; ++t) {
    k22[t] = passes.d[from[t]] - 1.0;
    g_out[t] = g[from[t]];
  }

  struct Search {
    std::size_t first_block;
    std::vector<std::vector<PointBest>> found;  // per block of this stretch
  } search;
  const std::size_t blocks = (n + kPairBlock - 1) / kPairBlock;
  auto body = [&](std::size_t b) {
    const std::size_t first = (search.first_block + b) * kPairBlock;
    const std::size_t count = std::min(kPairBlock, n - first);
    std::vector<arma::uword> cols(count);
    for (std::size_t c = 0; c < count; ++c) cols[c] = column(first + c);
    std::vector<double> cross(padded * count);
    rows.apply(X, cols.data(), count, cross.data());
    std::vector<double> score(k, std::numeric_limits<double>::infinity());
    std::vector<arma::uword> in(k, 0);
    for (std::size_t c = 0; c < count; ++c) {
      const arma::uword j = cols[c];
      if (need_room && !has_room(problem, design, j)) continue;
      // The design point j itself, if it is one, is not paired with itself.
      std::size_t skip = k;
      if (design.count_of[j] > 0)
        for (std::size_t t = 0; t < k; ++t)
          if (from[t] == j) skip = t;
      const double* cj = cross.data() + c * padded;
      update_pair_bests(problem.p, k, 1.0 + passes.d[j], g[j], cj, cj + g_row, k22.data(), g_out.data(), skip, j,
                        score.data(), in.data());
    }
    std::vector<PointBest>& mine = search.found[b];
    mine.resize(k);
    for (std::size_t t = 0; t < k; ++t) mine[t] = PointBest{score[t], in[t]};
  };
  using Body = decltype(body);
  // Stretches of blocks between interrupt checks (the blocks themselves may
  // run on the kernel's helper threads, which must not ask the host).
  const std::size_t stretch = 64;
  for (std::size_t first = 0; first < blocks; first += stretch) {
    start_checkpoint();
    const std::size_t here = std::min(stretch, blocks - first);
    search.first_block = first;
    search.found.assign(here, std::vector<PointBest>());
    run_chunks(here, kernel_threads(), [](void* context, std::size_t b) { (*static_cast<Body*>(context))(b); },
               &body);
    for (const std::vector<PointBest>& block : search.found)
      for (arma::uword t = 0; t < k; ++t)
        if (block[t].score < best[t].score) best[t] = block[t];
  }
  return best;
}

// The design points of `outs` that have runs, in that order.
std::vector<arma::uword> points_with_runs(const DesignRuns& design, const std::vector<arma::uword>& outs) {
  std::vector<arma::uword> from;
  for (arma::uword out : outs)
    if (design.count_of[out] > 0) from.push_back(out);
  return from;
}

}  // namespace

ExchangeChoice best_pair_in(const ExactProblem& problem, const RunInformation& state, const PairPasses& passes,
                            const DesignRuns& design, const std::vector<arma::uword>& outs,
                            const std::vector<arma::uword>& ins) {
  const double h = static_cast<double>(problem.wb->n_rows);
  const std::vector<arma::uword> from = points_with_runs(design, outs);
  const std::vector<PointBest> found = best_per_point(problem, state, passes, design, from, ins.size(),
                                                      [&](std::size_t c) { return ins[c]; }, false);
  // The smallest score over all pairs, the earlier design point on ties.
  ExchangeChoice best;
  double best_score = std::numeric_limits<double>::infinity();
  for (std::size_t t = 0; t < from.size(); ++t) {
    if (found[t].score < best_score) {
      best_score = found[t].score;
      best.found = true;
      best.out = from[t];
      best.in = found[t].in;
    }
  }
  if (best.found) best.loss = loss_after(problem.p, state.loss, best_score, h);
  return best;
}

ExchangeChoice best_pair_over_all(const ExactProblem& problem, const RunInformation& state,
                                  const PairPasses& passes, const DesignRuns& design,
                                  const std::vector<arma::uword>& outs) {
  const double h = static_cast<double>(problem.wb->n_rows);
  const std::vector<arma::uword> from = points_with_runs(design, outs);
  const std::vector<PointBest> found =
      best_per_point(problem, state, passes, design, from, problem.candidates->n_cols,
                     [](std::size_t c) { return static_cast<arma::uword>(c); }, true);
  // Each design point's best exchange; the one of smallest loss, the earlier
  // design point on ties.
  ExchangeChoice best;
  for (std::size_t t = 0; t < from.size(); ++t) {
    if (!(found[t].score < std::numeric_limits<double>::infinity())) continue;
    ExchangeChoice choice;
    choice.found = true;
    choice.out = from[t];
    choice.in = found[t].in;
    choice.loss = loss_after(problem.p, state.loss, found[t].score, h);
    if (!best.found || choice.loss < best.loss) best = choice;
  }
  return best;
}

bool delta_bound_applies(const ExactProblem& problem) {
  const arma::mat& wb = *problem.wb;
  return problem.p == 0 && problem.matrix_mode == 0 && wb.n_rows == wb.n_cols && arma::rank(wb) == wb.n_rows;
}

std::vector<arma::uword> candidates_above(const ExactProblem& problem, const PairPasses& passes,
                                          const DesignRuns& design) {
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < design.runs.point.size(); ++k)
    if (design.runs.count[k] > 0) lowest = std::min(lowest, passes.d[design.runs.point[k]]);
  const arma::uword n = passes.d.n_elem;
  std::vector<arma::uword> above;
  above.reserve(n);
  for (arma::uword j = 0; j < n; ++j)
    if (passes.d[j] > lowest && has_room(problem, design, j)) above.push_back(j);
  return above;
}

ExchangeChoice best_pair_bounded(const ExactProblem& problem, const RunInformation& state,
                                 const PairPasses& passes, const DesignRuns& design,
                                 const std::vector<arma::uword>& outs, const std::vector<arma::uword>& ins,
                                 std::vector<arma::uword>* partners) {
  const arma::mat& X = *problem.candidates;
  const arma::uword m = X.n_rows;
  const double h = static_cast<double>(problem.wb->n_rows);
  const arma::vec& d = passes.d;
  ExchangeChoice best;
  if (partners) partners->clear();
  // The design points by increasing d (ties in the given order): a candidate
  // need only be paired with the leading ones whose bound can beat the best.
  std::vector<arma::uword> from;
  for (arma::uword out : outs)
    if (design.count_of[out] > 0) from.push_back(out);
  if (from.empty() || ins.empty()) return best;
  std::stable_sort(from.begin(), from.end(), [&](arma::uword a, arma::uword b) { return d[a] < d[b]; });
  const arma::uword k = from.size();
  // d(out, x) = a_out' f(x) with a_out = M^-1 f(out), a block of candidates at a time.
  arma::mat F_out(m, k);
  std::vector<double> keep_out(k), d_out(k);
  for (arma::uword t = 0; t < k; ++t) {
    F_out.col(t) = X.col(from[t]);
    d_out[t] = d[from[t]];
    keep_out[t] = 1.0 - d_out[t];
  }
  const CrossRows rows(arma::mat(state.Minv * F_out));
  const std::size_t padded = rows.padded();
  const std::size_t block = 256;
  std::vector<double> cross(padded * block);
  std::vector<arma::uword> taken;
  std::vector<std::size_t> leading;
  taken.reserve(block);
  leading.reserve(block);
  double best_delta = 1.0;  // only exchanges that raise the determinant
  std::vector<double> row_delta(k, 1.0);
  std::vector<arma::uword> row_partner(k, d.n_elem);
  std::size_t next = 0;
  for (std::size_t blocks = 0; next < ins.size(); ++blocks) {
    if (blocks % 256 == 255) start_checkpoint();
    taken.clear();
    leading.clear();
    for (; next < ins.size() && taken.size() < block; ++next) {
      const arma::uword j = ins[next];
      if (!has_room(problem, design, j)) continue;
      // Cauchy-Schwarz: no exchange of `out` for j gains more than 1 + d(j) - d(out),
      // so only the points with d(out) < 1 + d(j) - best_delta matter.
      const double below = 1.0 + d[j] - best_delta;
      const std::size_t count = static_cast<std::size_t>(
          std::lower_bound(d_out.begin(), d_out.end(), below) - d_out.begin());
      if (count == 0) continue;
      taken.push_back(j);
      leading.push_back(count);
    }
    if (taken.empty()) break;
    rows.apply_leading(X, taken.data(), leading.data(), taken.size(), cross.data());
    for (std::size_t c = 0; c < taken.size(); ++c) {
      const arma::uword j = taken[c];
      const double grow = 1.0 + d[j];
      const double* g = cross.data() + c * padded;
      for (std::size_t t = 0; t < leading[c]; ++t) {
        const double delta = grow * keep_out[t] + g[t] * g[t];
        if (delta > row_delta[t] && from[t] != j && delta > 1e-12 * grow) {
          row_delta[t] = delta;
          row_partner[t] = j;
          if (delta > best_delta) {
            best_delta = delta;
            best.found = true;
            best.out = from[t];
            best.in = j;
          }
        }
      }
    }
  }
  if (best.found) best.loss = state.loss - std::log(best_delta) / h;
  if (partners) {
    for (arma::uword j : row_partner)
      if (j < d.n_elem) partners->push_back(j);
    std::sort(partners->begin(), partners->end());
    partners->erase(std::unique(partners->begin(), partners->end()), partners->end());
  }
  return best;
}

void update_d_after_exchange(const ExactProblem& problem, const arma::mat& Minv_before, arma::uword in,
                             arma::uword out, PairPasses& passes) {
  const arma::mat& X = *problem.candidates;
  const arma::uword n = X.n_cols;
  arma::mat U(X.n_rows, 2);
  U.col(0) = Minv_before * X.col(in);
  U.col(1) = Minv_before * X.col(out);
  const CrossRows rows(U);  // padded to 4
  const double k11 = 1.0 + arma::dot(U.col(0), X.col(in)), k12 = arma::dot(U.col(0), X.col(out)),
               k22 = arma::dot(U.col(1), X.col(out)) - 1.0;
  const double det = k11 * k22 - k12 * k12;
  const double i11 = k22 / det, i12 = -k12 / det, i22 = k11 / det;
  const std::size_t block = 1024;
  std::vector<double> u(4 * block);
  double* d = passes.d.memptr();
  for (arma::uword first = 0; first < n; first += block) {
    const std::size_t count = std::min<std::size_t>(block, n - first);
    rows.apply_range(X, first, count, u.data());
    for (std::size_t c = 0; c < count; ++c) {
      const double p0 = u[4 * c], p1 = u[4 * c + 1];
      d[first + c] -= i11 * p0 * p0 + 2.0 * i12 * p0 * p1 + i22 * p1 * p1;
    }
  }
}
