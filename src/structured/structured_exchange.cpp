// The descent of the structured exchange (see structured_exchange.h).
#include "structured/structured_exchange.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "host.h"

namespace {

// Stands for the loss of a design that cannot be evaluated; improves ranks it behind every finite
// loss.
const double kInf = std::numeric_limits<double>::infinity();

// Whether a loss improves on the best so far by more than a relative 1e-10
// (any finite loss improves on Inf).
bool improves(double value, double best) {
  return std::isfinite(value) && (!std::isfinite(best) || value < best - 1e-10 * std::abs(best));
}

// The loss of M plus ridge times the identity.
double loss_with_ridge(arma::mat M, const StructuredCriterion& criterion, double ridge) {
  // The copy made by passing M by value takes the ridge, so the caller's matrix stays free of it.
  if (ridge > 0) M.diag() += ridge;
  return structured_loss(M, criterion);
}

// The screening scores of replacing a run (its group sum t without it, the
// information B without it) by each point of `pool`: with U = [f, t] and
// D = [[1 - c, -c], [-c, 0]] the information with f is B + U D U', so that
//   det = det(B) det(E),  E = I + D U'B^-1 U,
//   tr(K M^-1 K') = tr(K B^-1 K') - tr(E^-1 D U'B^-1 K'K B^-1 U).
// Returns false where B cannot be factorised.
bool exchange_scores(const arma::mat& B, const arma::mat& F, const std::vector<arma::uword>& pool,
                     const arma::vec& t, double c, const StructuredCriterion& criterion, std::vector<double>& scores) {
  arma::mat R;
  // On failure scores is left as it was, possibly from an earlier run, so the caller must not read
  // it after false.
  if (!arma::chol(R, B)) return false;
  const arma::mat Rinv = arma::inv(arma::trimatu(R));
  // B = R'R gives inv(B) = inv(R) inv(R)'. It is formed once per call, after which a pool point
  // costs only a product or two with a p x p matrix.
  const arma::mat Binv = Rinv * Rinv.t();
  const arma::vec bt = Binv * t;
  const double g22 = arma::dot(t, bt);
  const bool d_criterion = criterion.order == 0;
  arma::mat W;
  arma::vec Wt;
  double h22 = 0, trace0 = 0;
  if (!d_criterion) {
    const arma::mat KB = criterion.K * Binv;
    // W = B^-1 K'K B^-1, so the h values below are the entries of U'WU, just as the g values are
    // those of U'B^-1 U. Those involving t alone are the same for the whole pool.
    W = KB.t() * KB;
    Wt = W * t;
    h22 = arma::dot(t, Wt);
    trace0 = arma::accu(KB % criterion.K);
  }
  // Points skipped below keep an infinite score and sort last.
  scores.assign(pool.size(), kInf);
  for (std::size_t k = 0; k < pool.size(); ++k) {
    const arma::vec f = F.col(pool[k]);
    const arma::vec q = Binv * f;
    const double g11 = arma::dot(f, q);
    const double g12 = arma::dot(f, bt);
    // The entries of E = I + D G for the 2 x 2 matrix G of the g values. With c = 0.25, g11 = 2,
    // g12 = 1 and g22 = 4 they are 2.25, -0.25, -0.5 and 0.75, so det_e = 1.6875 - 0.125 = 1.5625.
    // With c = 0 the determinant reduces to 1 + g11, the usual one-point update.
    const double e11 = 1 + (1 - c) * g11 - c * g12;
    const double e12 = (1 - c) * g12 - c * g22;
    const double e21 = -c * g11;
    const double e22 = 1 - c * g12;
    const double det_e = e11 * e22 - e12 * e21;
    // A positive definite B stays so only with a positive determinant here. The negated test also
    // catches NaN.
    if (!(det_e > 0)) continue;
    if (d_criterion) {
      // det(B) is common to the whole pool and is left out, so this score ranks points but cannot
      // be compared with a loss.
      scores[k] = -std::log(det_e);
      continue;
    }
    const arma::vec wf = W * f;
    const double h11 = arma::dot(f, wf);
    const double h12 = arma::dot(f, Wt);
    const double dh11 = (1 - c) * h11 - c * h12;
    const double dh12 = (1 - c) * h12 - c * h22;
    const double dh21 = -c * h11;
    const double dh22 = -c * h12;
    // The trace of inv(E) times the dh matrix, written out with the 2 x 2 adjugate to avoid a
    // general inverse.
    const double reduction = (e22 * dh11 - e12 * dh21 - e21 * dh12 + e11 * dh22) / det_e;
    scores[k] = trace0 - reduction;
  }
  return true;
}

}  // namespace

// Smaller is better. Order 0 gives the log determinant of K M^-1 K' divided by the number of rows
// of K, order 1 its mean diagonal entry, and other orders a power mean of its eigenvalues.
// Failures come back as infinity, so callers can compare results without a separate error path.
double structured_loss(const arma::mat& M, const StructuredCriterion& criterion) {
  const arma::mat& K = criterion.K;
  const double h = static_cast<double>(K.n_rows);
  arma::mat R;
  if (!M.is_finite() || !arma::chol(R, arma::symmatu(M))) return kInf;
  if (criterion.order == 0 && K.n_rows == K.n_cols) {
    // ln det(K M^-1 K') = 2 ln |det K| - ln det M
    double log_det_k = 0, sign = 0;
    arma::log_det(log_det_k, sign, K);
    // The log determinant of M is twice the sum of the logs of R's diagonal, so no solve is
    // needed. For K the 2 x 2 identity and M = diag(4, 9), R has diagonal 2 and 3 and the value is
    // -2 ln(6) / 2, about -1.79.
    const double value = (2 * log_det_k - 2 * arma::accu(arma::log(R.diag()))) / h;
    return std::isfinite(value) ? value : kInf;
  }
  // A tiny pivot next to a large one means M is nearly singular, and the solve below would mostly
  // magnify rounding error.
  if (R.diag().min() <= 1e-9 * R.diag().max()) return kInf;
  const arma::mat B = arma::solve(arma::trimatl(R.t()), K.t());  // R^-T K'
  const arma::mat V = B.t() * B;                                 // K M^-1 K'
  double value;
  if (criterion.order == 0) {
    arma::mat RV;
    if (!arma::chol(RV, V)) return kInf;
    value = 2 * arma::accu(arma::log(RV.diag())) / h;
  } else if (criterion.order == 1) {
    value = arma::trace(V) / h;
  } else {
    arma::vec ev = arma::eig_sym(V);
    // Rounding can turn a zero eigenvalue slightly negative, and a fractional power of that would
    // be NaN. As an example of the mean that follows, order 2 with eigenvalues 1 and 7 gives
    // sqrt((1 + 49) / 2) = 5.
    ev.transform([](double v) { return v > 0 ? v : 0; });
    value = std::pow(arma::accu(arma::pow(ev, criterion.order)) / h, 1.0 / criterion.order);
  }
  return std::isfinite(value) ? value : kInf;
}

// Keeps M equal to the sum of f f' over the runs minus c_g s s' over the groups, with S holding
// the plain group sums s. Every accepted move must update index, S and M together, since later
// steps build on all three. At least one pass runs, whatever max_passes is.
StructuredDescent structured_descent(const StructuredSpace& space, const StructuredCriterion& criterion,
                                     std::vector<arma::uword> index, const std::vector<arma::uword>& group,
                                     const arma::vec& c_g, double ridge, int max_passes) {
  const arma::mat& F = space.regressors;
  const arma::uword p = F.n_rows;
  const arma::uword groups = c_g.n_elem;
  const std::size_t n = index.size();
  std::vector<std::vector<std::size_t>> rows_of(groups);
  for (std::size_t r = 0; r < n; ++r) rows_of[group[r]].push_back(r);

  arma::mat S(p, groups, arma::fill::zeros);
  arma::mat M(p, p, arma::fill::zeros);
  for (std::size_t r = 0; r < n; ++r) {
    S.col(group[r]) += F.col(index[r]);
    M += F.col(index[r]) * F.col(index[r]).t();
  }
  for (arma::uword g = 0; g < groups; ++g) M -= c_g(g) * S.col(g) * S.col(g).t();
  double current = loss_with_ridge(M, criterion, ridge);
  // Scores exist for orders 0 and 1 only. For order 0 they use the determinant of M alone, which
  // ranks designs correctly only when K is square.
  const bool screened = criterion.order == 1 || (criterion.order == 0 && criterion.K.n_rows == p);

  int passes = 0;
  bool improved = false;
  std::vector<double> scores;
  do {
    host::check_interrupt();
    ++passes;
    improved = false;
    // hard variables: all runs of a group together
    for (std::size_t v = 0; v < space.hard.size(); ++v) {
      if (!space.hard[v]) continue;
      const arma::Mat<int>& nb = space.neighbours[v];
      for (arma::uword g = 0; g < groups; ++g) {
        const std::vector<std::size_t>& rows = rows_of[g];
        arma::mat Gg(p, p, arma::fill::zeros);
        for (std::size_t r : rows) Gg += F.col(index[r]) * F.col(index[r]).t();
        // Gg is now everything group g contributes to M. Contributions of different groups simply
        // add up, so M - Gg + Gn swaps this one without touching the rest.
        Gg -= c_g(g) * S.col(g) * S.col(g).t();
        double best = current;
        std::vector<arma::uword> best_new;
        for (arma::uword l = 0; l < nb.n_cols; ++l) {
          std::vector<arma::uword> moved(rows.size());
          bool ok = true, same = true;
          for (std::size_t k = 0; k < rows.size() && ok; ++k) {
            const int j = nb(index[rows[k]], l);
            if (j < 0) ok = false;
            else {
              moved[k] = static_cast<arma::uword>(j);
              same = same && moved[k] == index[rows[k]];
            }
          }
          // An empty group also stops here, because same is still true when there are no runs to
          // move.
          if (!ok || same) continue;
          arma::mat Gn(p, p, arma::fill::zeros);
          arma::vec sn(p, arma::fill::zeros);
          for (arma::uword j : moved) {
            Gn += F.col(j) * F.col(j).t();
            sn += F.col(j);
          }
          Gn -= c_g(g) * sn * sn.t();
          const double value = loss_with_ridge(M - Gg + Gn, criterion, ridge);
          if (improves(value, best)) {
            best = value;
            best_new = moved;
          }
        }
        if (!best_new.empty()) {
          arma::mat Gn(p, p, arma::fill::zeros);
          arma::vec sn(p, arma::fill::zeros);
          for (std::size_t k = 0; k < rows.size(); ++k) {
            index[rows[k]] = best_new[k];
            Gn += F.col(best_new[k]) * F.col(best_new[k]).t();
            sn += F.col(best_new[k]);
          }
          Gn -= c_g(g) * sn * sn.t();
          M = M - Gg + Gn;
          M = arma::symmatu(M);
          S.col(g) = sn;
          current = best;
          improved = true;
        }
      }
    }
    // each run: the best point of its pool
    for (std::size_t r = 0; r < n; ++r) {
      const arma::uword g = group[r];
      const arma::uword old = index[r];
      const arma::vec f = F.col(old);
      const arma::vec s_old = S.col(g);
      // t is the group's sum without this run. B drops the run's own product and replaces the
      // group term by that of t, with c unchanged because the group gets a run back in every
      // trial.
      const arma::vec t = s_old - f;
      const double c = c_g(g);
      const arma::mat B = M - f * f.t() + c * (s_old * s_old.t()) - c * (t * t.t());
      const std::vector<arma::uword>& pool = space.pools[space.pool_of[old]];
      auto trial = [&](arma::uword j) {
        const arma::vec fn = F.col(j);
        // Expands f f' - c (t + f)(t + f)' + c t t'. In one dimension with c = 0.5, t = 2 and f =
        // 1 both forms give -1.5: 1 - 4.5 + 2 and 0.5 - 2.
        return arma::mat(B + (1 - c) * (fn * fn.t()) - c * (t * fn.t() + fn * t.t()));
      };
      std::vector<arma::uword> tried;
      bool have_scores = false;
      if (screened) {
        arma::mat Br = B;
        // The screen sees the same ridge as the loss, so both rank the same matrices.
        Br.diag() += ridge;
        have_scores = exchange_scores(Br, F, pool, t, c, criterion, scores);
      }
      if (have_scores) {
        std::vector<std::size_t> order(pool.size());
        std::iota(order.begin(), order.end(), 0);
        // A stable sort keeps equal scores in pool order, which makes the choice among ties
        // reproducible.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
        // Only the three leading points get a full loss evaluation. The current point may be one
        // of them and is skipped below, leaving two.
        for (std::size_t k = 0; k < std::min<std::size_t>(3, order.size()); ++k) tried.push_back(pool[order[k]]);
      } else {
        // Without scores the whole pool is tried. That includes the case where B cannot be
        // factorised, as when the design needs this run to be estimable.
        tried = pool;
      }
      double best = current;
      bool found = false;
      arma::uword best_new = old;
      for (arma::uword j : tried) {
        if (j == old) continue;
        // The scores only choose what to try; acceptance rests on the full loss, compared with
        // that of the current design.
        const double value = loss_with_ridge(trial(j), criterion, ridge);
        if (improves(value, best)) {
          best = value;
          best_new = j;
          found = true;
        }
      }
      if (found) {
        // trial still refers to B and t from before the move, so M and the group sum are both
        // rebuilt from the same base.
        M = arma::symmatu(trial(best_new));
        S.col(g) = t + F.col(best_new);
        index[r] = best_new;
        current = best;
        improved = true;
      }
    }
    // interchanges of runs of different groups with the same hard levels
    if (groups > 1 && arma::any(c_g > 0)) {
      for (std::size_t r1 = 0; r1 < n; ++r1) {
        for (std::size_t r2 = 0; r2 < n; ++r2) {
          const arma::uword g1 = group[r1], g2 = group[r2];
          // Requiring g2 > g1 visits each pair once. r2 still starts at zero because the runs need
          // not be ordered by group.
          if (g2 <= g1 || index[r1] == index[r2] || space.pool_of[index[r1]] != space.pool_of[index[r2]]) continue;
          const arma::vec d = F.col(index[r2]) - F.col(index[r1]);
          const arma::vec s1 = S.col(g1) + d;
          const arma::vec s2 = S.col(g2) - d;
          // Only the two group terms are replaced: the first group gains d and the second loses
          // it.
          const arma::mat trial = M + c_g(g1) * (S.col(g1) * S.col(g1).t() - s1 * s1.t()) +
                                  c_g(g2) * (S.col(g2) * S.col(g2).t() - s2 * s2.t());
          const double value = loss_with_ridge(trial, criterion, ridge);
          // The first improving trade is applied at once, and the pairs that follow are judged
          // against the new design.
          if (improves(value, current)) {
            M = arma::symmatu(trial);
            S.col(g1) = s1;
            S.col(g2) = s2;
            std::swap(index[r1], index[r2]);
            current = value;
            improved = true;
          }
        }
      }
    }
  } while (improved && passes < max_passes);
  return StructuredDescent{index, current, passes, !improved};
}
