// The descent of the exchange over nested strata (see stratified_exchange.h).
#include "structured/stratified_exchange.h"

#include <cmath>
#include <utility>

#include "host.h"

namespace {

// A NaN or infinite value never counts as better, and any finite one beats an infinite best. The
// absolute value keeps the margin on the right side for negative losses: with best = -5 a value
// must fall below -5 - 5e-10. Without the margin, rounding noise could keep the passes going.
bool improves(double value, double best) {
  return std::isfinite(value) && (!std::isfinite(best) || value < best - 1e-10 * std::abs(best));
}

// The design's state: the point of every run, each stratum's group sums
// (one column per group) and the information M.
struct State {
  // These three fields describe one design and must change together, which commit does:
  // sums[s].col(g) is the weighted sum of the points that index gives to group g's runs, and M
  // follows from both.
  std::vector<arma::uword> index;
  std::vector<arma::mat> sums;
  arma::mat M;
};

// A trial: runs `rows` moved to the points `to`; the information after it
// and the new sums of the groups it touches.
struct Trial {
  arma::mat M;
  std::vector<std::vector<std::pair<arma::uword, arma::vec>>> sums;  // per stratum: (group, new sum)
};

// Works on a copy of M and leaves the state untouched, so a rejected trial needs no undoing. The
// rows must be distinct, because each old point is read from state.index and a repeated row would
// be subtracted twice.
Trial trial_of(const arma::mat& F, const State& state, const std::vector<Stratum>& strata,
               const std::vector<std::size_t>& rows, const std::vector<arma::uword>& to) {
  Trial t{state.M, std::vector<std::vector<std::pair<arma::uword, arma::vec>>>(strata.size())};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const arma::vec& fo = F.col(state.index[rows[k]]);
    const arma::vec& fn = F.col(to[k]);
    t.M += fn * fn.t() - fo * fo.t();
  }
  for (std::size_t s = 0; s < strata.size(); ++s) {
    const Stratum& st = strata[s];
    auto& changed = t.sums[s];
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::size_t r = rows[k];
      const arma::uword g = st.group[r];
      // Moves within one group have to gather in a single entry, since the group's term is
      // quadratic in its sum and cannot be split into one correction per run.
      const arma::vec delta = st.weight(r) * (F.col(to[k]) - F.col(state.index[r]));
      bool found = false;
      for (auto& entry : changed) {
        if (entry.first == g) {
          entry.second += delta;
          found = true;
          break;
        }
      }
      // The first run that touches a group starts from the stored sum; later ones add to this
      // entry.
      if (!found) changed.emplace_back(g, state.sums[s].col(g) + delta);
    }
    for (const auto& entry : changed) {
      const arma::vec& old_sum = state.sums[s].col(entry.first);
      // M contains -c s s' for the group, so the new term replaces the old one. In one dimension,
      // with c = 0.5 and a sum going from 2 to 3, M changes by -0.5 * (9 - 4) = -2.5.
      t.M -= st.c(entry.first) * (entry.second * entry.second.t() - old_sum * old_sum.t());
    }
  }
  return t;
}

// The trial must have been built from this same state with the same rows and points, because its
// sums and M overwrite the stored ones. Copying the upper triangle of M onto the lower stops
// rounding asymmetry from building up over many updates.
void commit(State& state, Trial& t, const std::vector<std::size_t>& rows, const std::vector<arma::uword>& to) {
  for (std::size_t k = 0; k < rows.size(); ++k) state.index[rows[k]] = to[k];
  for (std::size_t s = 0; s < t.sums.size(); ++s) {
    for (const auto& entry : t.sums[s]) state.sums[s].col(entry.first) = entry.second;
  }
  state.M = arma::symmatu(t.M);
}

// M is taken by value so that the ridge enters the loss only and never the stored information.
double loss_of(arma::mat M, const StructuredCriterion& criterion, double ridge) {
  if (ridge > 0) M.diag() += ridge;
  return structured_loss(M, criterion);
}

}  // namespace

StructuredDescent stratified_descent(const StratifiedSpace& space, const StructuredCriterion& criterion,
                                     std::vector<arma::uword> index, const std::vector<Stratum>& strata,
                                     double ridge, int max_passes) {
  const arma::mat& F = space.regressors;
  const arma::uword p = F.n_rows;
  const std::size_t n = index.size();
  State state{std::move(index), {}, arma::mat(p, p, arma::fill::zeros)};
  // rows_of[s][g] lists the runs of group g in stratum s. Groups stay fixed during the descent, as
  // only the points of the runs change, so the lists are built once.
  std::vector<std::vector<std::vector<std::size_t>>> rows_of(strata.size());
  for (std::size_t s = 0; s < strata.size(); ++s) {
    const Stratum& st = strata[s];
    state.sums.emplace_back(p, st.c.n_elem, arma::fill::zeros);
    rows_of[s].resize(st.c.n_elem);
    for (std::size_t r = 0; r < n; ++r) {
      state.sums[s].col(st.group[r]) += st.weight(r) * F.col(state.index[r]);
      rows_of[s][st.group[r]].push_back(r);
    }
  }
  for (std::size_t r = 0; r < n; ++r) state.M += F.col(state.index[r]) * F.col(state.index[r]).t();
  for (std::size_t s = 0; s < strata.size(); ++s) {
    for (arma::uword g = 0; g < strata[s].c.n_elem; ++g) {
      state.M -= strata[s].c(g) * state.sums[s].col(g) * state.sums[s].col(g).t();
    }
  }
  state.M = arma::symmatu(state.M);
  // This may be infinite for a singular start; the first trial with a finite loss is then
  // accepted.
  double current = loss_of(state.M, criterion, ridge);

  int passes = 0;
  bool improved = false;
  do {
    host::check_interrupt();
    ++passes;
    improved = false;
    // variables held within a stratum: all runs of one of its groups at once
    for (std::size_t v = 0; v < space.held.size(); ++v) {
      const int s = space.held[v];
      if (s < 0) continue;
      const arma::Mat<int>& nb = space.neighbours[v];
      for (const std::vector<std::size_t>& rows : rows_of[s]) {
        if (rows.empty()) continue;
        double best = current;
        std::vector<arma::uword> best_to;
        for (arma::uword l = 0; l < nb.n_cols; ++l) {
          std::vector<arma::uword> to(rows.size());
          bool ok = true, same = true;
          for (std::size_t k = 0; k < rows.size() && ok; ++k) {
            const int j = nb(state.index[rows[k]], l);
            // One run without a point at this level rules the level out for the whole group, since
            // moving only the others would break the rule that the group shares one level.
            if (j < 0) {
              ok = false;
            } else {
              to[k] = static_cast<arma::uword>(j);
              same = same && to[k] == state.index[rows[k]];
            }
          }
          // When every run already sits at its target, the trial would equal the current design.
          if (!ok || same) continue;
          const double value = loss_of(trial_of(F, state, strata, rows, to).M, criterion, ridge);
          if (improves(value, best)) {
            best = value;
            best_to = to;
          }
        }
        if (!best_to.empty()) {
          // The search keeps only the points of the best level, so its trial is built once more
          // here, before commit changes the state it depends on.
          Trial t = trial_of(F, state, strata, rows, best_to);
          commit(state, t, rows, best_to);
          current = best;
          improved = true;
        }
      }
    }
    // each run: the best point with the same held levels
    for (std::size_t r = 0; r < n; ++r) {
      const arma::uword old = state.index[r];
      const std::vector<std::size_t> rows{r};
      double best = current;
      arma::uword best_j = old;
      // The whole pool is compared before anything is committed, so a run moves at most once per
      // pass in this step.
      for (arma::uword j : space.pools[space.pool_of[old]]) {
        if (j == old) continue;
        const double value = loss_of(trial_of(F, state, strata, rows, {j}).M, criterion, ridge);
        if (improves(value, best)) {
          best = value;
          best_j = j;
        }
      }
      if (best_j != old) {
        const std::vector<arma::uword> to{best_j};
        Trial t = trial_of(F, state, strata, rows, to);
        commit(state, t, rows, to);
        current = best;
        improved = true;
      }
    }
    // two runs with the same held levels in different groups of the finest
    // stratum trade places
    const Stratum& finest = strata.back();
    for (std::size_t r1 = 0; r1 < n; ++r1) {
      for (std::size_t r2 = r1 + 1; r2 < n; ++r2) {
        const arma::uword j1 = state.index[r1], j2 = state.index[r2];
        // Trading within one finest group leaves its sums as they were when its runs share a
        // weight, and equal points have nothing to trade. Different pools would change held
        // levels, which this step must keep.
        if (finest.group[r1] == finest.group[r2] || j1 == j2 || space.pool_of[j1] != space.pool_of[j2]) continue;
        const std::vector<std::size_t> rows{r1, r2};
        const std::vector<arma::uword> to{j2, j1};
        Trial t = trial_of(F, state, strata, rows, to);
        const double value = loss_of(t.M, criterion, ridge);
        // A trade is taken as soon as it improves, without looking for the best partner. The
        // points of both runs are therefore read afresh for each pair.
        if (improves(value, current)) {
          commit(state, t, rows, to);
          current = value;
          improved = true;
        }
      }
    }
  } while (improved && passes < max_passes);
  // The last value is true only if the final pass found no improvement, and false when max_passes
  // ended the descent first.
  return StructuredDescent{state.index, current, passes, !improved};
}
