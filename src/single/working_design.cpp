/*
 * Keeps a weighted set of candidate points with the matrices derived from it, and improves it by
 * moving weight between pairs of points. Columns, weights and, in matrix mode, point matrices are
 * parallel arrays. A vector-mode exchange updates the inverse and its products by a rank-two
 * formula but leaves info_ and S_ behind, so refresh must run before sensitivities or total are
 * used again. Linear and matrix-mode exchanges update info_ and S_ directly. The sweep driver
 * visits pairs in random order, refreshes after a sweep, and stops on cost or on a local
 * efficiency bound.
 */
#include "single/working_design.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

#include "criteria/efficiency_bound.h"
#include "criteria/estimability.h"
#include "criteria/matrix_power.h"
#include "criteria/regularized_inverse.h"
#include "single/working_design_kernels.h"

namespace certified {

void WorkingDesign::set(const std::vector<arma::uword>& cols, const std::vector<double>& weights) {
  for (arma::uword c : cols) check_column(pr_, c);
  col = cols;
  w = weights;
  F_.clear();
  if (pr_.matrix_mode) {
    F_.reserve(col.size());
    for (arma::uword c : col) F_.push_back(point_matrix(pr_, c));
  }
  // Comes last because it sums over col, w and F_.
  refresh();
}

// New points enter with weight zero, so the information matrices and the inverse remain valid
// without a refresh.
void WorkingDesign::append(const std::vector<arma::uword>& cols) {
  for (arma::uword c : cols) {
    check_column(pr_, c);
    col.push_back(c);
    w.push_back(0.0);
    if (pr_.matrix_mode) F_.push_back(point_matrix(pr_, c));
  }
}

// Compacts the arrays in place, keeping their order; k does not pass i, so no unread entry is
// overwritten. The points removed contribute nothing to the matrices, so none is recomputed.
void WorkingDesign::drop_zero_weights() {
  std::size_t k = 0;
  for (std::size_t i = 0; i < col.size(); ++i) {
    if (!(w[i] > 0)) continue;
    col[k] = col[i];
    w[k] = w[i];
    if (pr_.matrix_mode) F_[k] = std::move(F_[i]);
    ++k;
  }
  col.resize(k);
  w.resize(k);
  if (pr_.matrix_mode) F_.resize(k);
}

// Rebuilds the state from the weights alone, which clears the rounding error that repeated updates
// build up. Negative and NaN weights become zero and the rest are scaled to sum to 1: 0.2, -0.1,
// 0.3 becomes 0.4, 0, 0.6.
void WorkingDesign::refresh() {
  double total = 0.0;
  for (double& v : w) {
    if (!(v > 0)) v = 0.0;
    total += v;
  }
  if (total > 0)
    for (double& v : w) v /= total;
  info_.zeros(pr_.m, pr_.m);
  for (std::size_t i = 0; i < col.size(); ++i)
    if (w[i] > 0) {
      if (pr_.matrix_mode) info_ += w[i] * F_[i];
      else add_point(info_, w[i], pr_, col[i]);
    }
  S_ = info_ + *pr_.infor0;
  if (pr_.matrix_mode || pr_.linear) return;
  Sigma_ = regularized_inverse(S_);
  // sl_ was computed with the previous Sigma_, so it must not be reused.
  sl_source_ = nullptr;
  if (!pr_.closed_form) {
    Bw_ = *pr_.wb * Sigma_;
    V_ = Bw_ * pr_.wb->t();
    W0_ = middle(V_);
  }
}

arma::vec WorkingDesign::sensitivities(double& value) const {
  const SensitivityKernel kernel = kernel_of(pr_, S_);
  // Uses info_, without the base information, so that the weighted sum of the sensitivities over
  // the design is zero.
  const double t = arma::accu(info_ % kernel.A.t());
  arma::vec d(col.size());
  if (pr_.matrix_mode) {
    for (std::size_t i = 0; i < col.size(); ++i) d[i] = (arma::accu(kernel.A % F_[i]) - t) * kernel.s;
  } else {
    // One product for the whole working set: a product per point costs more
    // in call overhead than in arithmetic at these sizes.
    const arma::mat G = pr_.candidates->cols(arma::uvec(col));
    const arma::mat AG = kernel.A * G;
    for (std::size_t i = 0; i < col.size(); ++i)
      d[i] = (arma::dot(G.col(i), AG.col(i)) - t) * kernel.s;
  }
  value = criterion_of_information(pr_, S_);
  return d;
}

// Moves weight a from point l to point k; a negative a moves it the other way, so a lies in
// [-w[k], w[l]]. Returns whether a step was applied, and with both weights zero there is nothing
// to move.
bool WorkingDesign::exchange(std::size_t k, std::size_t l) {
  if (k == l || !(w[l] > 0 || w[k] > 0)) return false;
  if (pr_.linear) return exchange_linear(k, l);
  if (pr_.matrix_mode) return exchange_matrix(k, l);
  return exchange_vector(k, l);
}

// The power p - 1 of V: the identity for p = 1 and the inverse for p = 0.
arma::mat WorkingDesign::middle(const arma::mat& V) const {
  if (pr_.p == 1) return arma::eye(pr_.h, pr_.h);
  if (pr_.p == 0) return regularized_inverse(V);
  return matrix_power(V, static_cast<long long>(pr_.p) - 1);
}

// Searches for the zero of g by false position, for a g that goes from positive to negative as a
// grows. The sign of g0 = g(0) picks the side of 0 to search. If g has not changed sign at the far
// end, that end is returned and the whole weight moves. Otherwise the result is the tried point
// with the smallest |g|, or 0 if none beats |g0|.
double WorkingDesign::root(double g0, double lo_end, double hi_end, const std::function<double(double)>& g) const {
  double lo, hi, glo, ghi;
  if (g0 > 0) {
    lo = 0.0;
    glo = g0;
    hi = hi_end;
    if (!(hi > 0)) return 0.0;
    ghi = g(hi);
    if (finite_number(ghi) && ghi >= 0) return hi;
  } else {
    hi = 0.0;
    ghi = g0;
    lo = lo_end;
    if (!(lo < 0)) return 0.0;
    glo = g(lo);
    if (finite_number(glo) && glo <= 0) return lo;
  }
  const double width = hi - lo;
  double best = 0.0, best_g = std::abs(g0);
  int side = 0;
  for (int it = 0; it < 60; ++it) {
    double x;
    // The secant through both ends: lo = 0, glo = 3, hi = 0.4, ghi = -1 gives x = 0.3. Without two
    // finite, different values it falls back to the midpoint.
    if (finite_number(glo) && finite_number(ghi) && glo != ghi) x = lo + glo * (hi - lo) / (glo - ghi);
    else x = 0.5 * (lo + hi);
    if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
    const double gx = g(x);
    if (!finite_number(gx)) {
      // A non-finite value pulls in the end that is itself non-finite, so the bracket shrinks
      // towards where g can be evaluated.
      if (!finite_number(ghi)) hi = x;
      else lo = x;
      side = 0;
    } else {
      if (std::abs(gx) < best_g) {
        best_g = std::abs(gx);
        best = x;
      }
      if (gx > 0) {
        lo = x;
        glo = gx;
        // When the same end moves twice running, the stale value at the other end is halved, which
        // pushes the next x towards that end and prevents slow one-sided convergence.
        if (side == -1 && finite_number(ghi)) ghi *= 0.5;
        side = -1;
      } else {
        hi = x;
        ghi = gx;
        if (side == 1 && finite_number(glo)) glo *= 0.5;
        side = 1;
      }
      if (best_g <= 1e-4 * std::abs(g0)) break;
    }
    if (hi - lo <= 1e-10 * width) break;
  }
  return best;
}

// Applies step a to the inverse and its products. sk_, sl_ and G must come from prepare for this
// same pair. The woodbury check precedes all changes, so a false return leaves the design
// untouched.
bool WorkingDesign::apply_vector(std::size_t k, std::size_t l, double a, const double* G, const arma::mat* Z) {
  if (a == 0.0 || !finite_number(a)) return false;
  double T[4];
  if (!woodbury(a, G, T)) return false;
  const arma::uword m = pr_.m;
  const double* sk = sk_.memptr();
  const double* sl = sl_.memptr();
  ck_.set_size(m);
  cl_.set_size(m);
  for (arma::uword c = 0; c < m; ++c) {
    ck_[c] = T[0] * sk[c] + T[2] * sl[c];  // (T [s_k s_l]')(., c), column-major T
    cl_[c] = T[1] * sk[c] + T[3] * sl[c];
  }
  rank_two_downdate(Sigma_.memptr(), m, sk, sl, ck_.memptr(), cl_.memptr());
  sl_source_ = nullptr;
  if (Z != nullptr) {
    const arma::mat Tm(T, 2, 2);
    const arma::mat SU = arma::join_rows(sk_, sl_);
    // Z holds Bw_ U from before the step, so both updates must use it rather than a product with
    // the new Bw_.
    Bw_ -= (*Z) * Tm * SU.t();
    V_ -= (*Z) * Tm * Z->t();
    V_ = 0.5 * (V_ + V_.t());
    W0_ = middle(V_);
  }
  move_weight(k, l, a);
  return true;
}

// A full step sets the emptied weight to exactly zero, so no rounding remainder passes the w > 0
// tests. With w[k] = 0.1 and w[l] = 0.3, a = 0.3 gives 0.4 and 0, and a = 0.05 gives 0.15 and
// 0.25.
void WorkingDesign::move_weight(std::size_t k, std::size_t l, double a) {
  if (a >= w[l]) {
    w[k] += w[l];
    w[l] = 0.0;
  } else if (-a >= w[k]) {
    w[l] += w[k];
    w[k] = 0.0;
  } else {
    w[k] += a;
    w[l] -= a;
  }
}

// Fills the column-major T for which inv(S + a (f_k f_k' - f_l f_l')) = Sigma - Sigma U T U'
// Sigma, with U = [f_k f_l] and G = U' Sigma U. For G = diag(2, 1) and a = 0.25, det is 1.125 and
// T is diag(1/6, -1/3).
bool WorkingDesign::woodbury(double a, const double* G, double* T) {
  const double m00 = 1.0 + a * G[0], m01 = -a * G[2], m10 = a * G[1], m11 = 1.0 - a * G[3];
  const double det = m00 * m11 - m01 * m10;  // det S(a) / det S
  // Refuses a step that makes the matrix singular or nearly so; the negated form also catches NaN.
  if (!(det > 1e-12)) return false;
  T[0] = a * m11 / det;
  T[2] = -a * m01 / det;
  T[1] = a * m10 / det;
  T[3] = -a * m00 / det;
  return true;
}

void WorkingDesign::prepare(const double* fk, const double* fl, double* G) {
  const arma::uword m = pr_.m;
  sk_.set_size(m);
  sl_.set_size(m);
  double* sk = sk_.memptr();
  double* sl = sl_.memptr();
  // A sweep holds l fixed while k varies, so after a refused exchange the product for f_l is still
  // valid and one product is saved.
  const bool reuse = sl_source_ == fl;
  if (reuse) {
    one_product(Sigma_.memptr(), m, fk, sk);
  } else {
    two_products(Sigma_.memptr(), m, fk, fl, sk, sl);
  }
  double kk = 0, ll = 0, kl = 0, lk = 0;
  for (arma::uword r = 0; r < m; ++r) {
    kk += fk[r] * sk[r];
    ll += fl[r] * sl[r];
    kl += fk[r] * sl[r];
    lk += fl[r] * sk[r];
  }
  sl_source_ = fl;
  G[0] = kk;
  // The two computed cross products can differ by rounding; averaging keeps G symmetric.
  G[1] = G[2] = 0.5 * (kl + lk);
  G[3] = ll;
}

bool WorkingDesign::exchange_vector(std::size_t k, std::size_t l) {
  const arma::uword m = pr_.m;
  const double* fk = pr_.candidates->colptr(col[k]);
  const double* fl = pr_.candidates->colptr(col[l]);
  double G[4];
  prepare(fk, fl, G);
  if (pr_.closed_form) {
    // det S(a) / det S = (1 + a d_k)(1 - a d_l) + a^2 d_kl^2, maximised at
    // a = (d_k - d_l) / (2 (d_k d_l - d_kl^2)).
    const double dk = G[0], dl = G[3], dkl = G[1];
    const double den = 2.0 * (dk * dl - dkl * dkl);
    if (!(std::abs(dk - dl) > 1e-12 * (dk + dl))) return false;
    // For parallel points the ratio is 1 + a (d_k - d_l): all weight moves.
    double a = den > 1e-12 * dk * dl ? (dk - dl) / den : (dk > dl ? kInf : -kInf);
    // Keeps both weights non-negative. With d_k = 3, d_l = 2 and d_kl = 1 the step is 1 / 10 =
    // 0.1, cut to 0.05 if l has only that much.
    a = std::min(std::max(a, -w[k]), w[l]);
    return apply_vector(k, l, a, G, nullptr);
  }
  arma::mat U(m, 2);
  std::memcpy(U.colptr(0), fk, m * sizeof(double));
  std::memcpy(U.colptr(1), fl, m * sizeof(double));
  const arma::mat Gm(G, 2, 2);
  const arma::mat Z = Bw_ * U;  // h x 2
  if (pr_.p == 1) {
    // A-type criteria: wb inv(S(a)) U = Z E with E = I - T(a) G (2 x 2), so
    // the difference of the two sensitivities is that of E' C E, C = Z'Z:
    // every evaluation is 2 x 2 arithmetic.
    const double c00 = arma::dot(Z.col(0), Z.col(0)), c01 = arma::dot(Z.col(0), Z.col(1)),
                 c11 = arma::dot(Z.col(1), Z.col(1));
    auto g1 = [&](double a) {
      if (a == 0.0) return c00 - c11;
      double T[4];
      // The NaN makes root shrink its bracket away from this step.
      if (!woodbury(a, G, T)) return std::numeric_limits<double>::quiet_NaN();
      const double e00 = 1.0 - (T[0] * G[0] + T[2] * G[1]), e10 = -(T[1] * G[0] + T[3] * G[1]);
      const double e01 = -(T[0] * G[2] + T[2] * G[3]), e11 = 1.0 - (T[1] * G[2] + T[3] * G[3]);
      const double p00 = c00 * e00 * e00 + 2.0 * c01 * e00 * e10 + c11 * e10 * e10;
      const double p11 = c00 * e01 * e01 + 2.0 * c01 * e01 * e11 + c11 * e11 * e11;
      return p00 - p11;
    };
    const double g0 = g1(0.0);
    if (!finite_number(g0) || g0 == 0.0) return false;
    const double a = root(g0, -w[k], w[l], g1);
    return apply_vector(k, l, a, G, &Z);
  }
  // The general case: g is the difference of the two points' sensitivities, up to a positive
  // factor, after step a. At a = 0 the stored W0_ avoids another matrix power.
  auto g = [&](double a) {
    if (a == 0.0) {
      const arma::mat P = Z.t() * W0_ * Z;
      return P(0, 0) - P(1, 1);
    }
    double Tr[4];
    if (!woodbury(a, G, Tr)) return std::numeric_limits<double>::quiet_NaN();
    const arma::mat T(Tr, 2, 2);
    const arma::mat Y = Z * (arma::eye(2, 2) - T * Gm);  // wb inv(S(a)) U
    arma::mat Va = V_ - Z * T * Z.t();
    Va = 0.5 * (Va + Va.t());
    const arma::mat P = pr_.p == 1 ? arma::mat(Y.t() * Y) : arma::mat(Y.t() * middle(Va) * Y);
    return P(0, 0) - P(1, 1);
  };
  const double g0 = g(0.0);
  if (!finite_number(g0) || g0 == 0.0) return false;
  const double a = root(g0, -w[k], w[l], g);
  return apply_vector(k, l, a, G, &Z);
}

bool WorkingDesign::exchange_linear(std::size_t k, std::size_t l) {
  arma::mat D = pr_.matrix_mode ? arma::mat(F_[k] - F_[l]) : point_matrix(pr_, col[k]) - point_matrix(pr_, col[l]);
  const double g = arma::accu(D % pr_.K);
  if (!(g != 0.0)) return false;
  // The criterion's slope does not change along the exchange, so the best step is at an end of the
  // range and no root search is needed.
  const double a = g > 0 ? w[l] : -w[k];
  if (a == 0.0) return false;
  info_ += a * D;
  S_ = info_ + *pr_.infor0;
  move_weight(k, l, a);
  return true;
}

bool WorkingDesign::exchange_matrix(std::size_t k, std::size_t l) {
  const arma::mat D = F_[k] - F_[l];
  // Gives the sign of the gain along D after step a. Every evaluation builds a new kernel, which
  // makes matrix-mode exchanges the costly ones.
  auto g = [&](double a) {
    const SensitivityKernel kernel = kernel_of(pr_, S_ + a * D);
    return arma::accu(kernel.A % D);
  };
  const double g0 = g(0.0);
  if (!finite_number(g0) || g0 == 0.0) return false;
  const double a = root(g0, -w[k], w[l], g);
  if (a == 0.0) return false;
  info_ += a * D;
  S_ = info_ + *pr_.infor0;
  move_weight(k, l, a);
  return true;
}

// A rough operation count to weigh against pass_cost. In vector mode with the closed-form step and
// m = 10, a pair counts 600, so 100 pairs count 60000.
double sweep_cost(const CertifiedProblem& pr, std::size_t pairs) {
  const double m = static_cast<double>(pr.m), h = static_cast<double>(pr.h);
  double each = 6.0 * m * m;
  if (pr.matrix_mode) each = 10.0 * (4.0 * m * m * m + h * h * h);
  else if (!pr.closed_form) each += 10.0 * (4.0 * h * m + (pr.p == 1 ? 0.0 : 2.0 * h * h * h));
  return static_cast<double>(pairs) * each;
}

// Improves the working set by up to eight sweeps of pairwise exchanges. The first sweep runs
// whatever the cost; later ones start only while the cost so far is at most half a full pass.
// Leaves the design refreshed.
void run_sweeps(WorkingDesign& design, const CertifiedProblem& pr, Generator& rng, double target, double pass_cost) {
  constexpr int kMaxSweeps = 8;
  constexpr double kSweepPasses = 4.0, kSweepFloor = 1e6;
  const double hd = static_cast<double>(pr.h);
  double spent = 0.0;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    if (sweep > 0 && spent > 0.5 * pass_cost) break;
    double v;
    const arma::vec dw = design.sensitivities(v);
    const double local = efficiency_bound(pr.p, v, dw.max(), hd);
    // The local goal is stricter than the target because the bound covers just the working set: a
    // target of 0.99 asks for 0.999 here.
    if (sweep > 0 && local >= 1.0 - 0.1 * (1.0 - target) && combinations_estimable(pr.p, *pr.wb, design.total())) break;
    std::size_t kmax = dw.index_max(), lmin = 0;
    double dmin = kInf;
    for (std::size_t i = 0; i < design.col.size(); ++i)
      if (design.w[i] > 0 && dw[i] < dmin) {
        dmin = dw[i];
        lmin = i;
      }
    // Before the random order starts, weight moves between the point of largest sensitivity and
    // the weighted point of smallest sensitivity.
    design.exchange(kmax, lmin);
    std::vector<std::size_t> ks(design.col.size()), ls;
    std::iota(ks.begin(), ks.end(), 0);
    for (std::size_t i = 0; i < design.col.size(); ++i)
      if (design.w[i] > 0) ls.push_back(i);
    rng.shuffle(ks);
    rng.shuffle(ls);
    // With the closed-form step a sweep ends early, after a whole support
    // point, once it has cost as much as kSweepPasses passes (and at least
    // kSweepFloor): the next pass then chooses the working set again, and the
    // points left out come first in a later sweep's random order as likely as
    // any.
    const double limit = pr.closed_form ? std::max(kSweepPasses * pass_cost, kSweepFloor) : kInf;
    std::size_t swept = 0;
    for (std::size_t l : ls) {
      // An exchange can empty l partway through, hence the weight test before each k.
      for (std::size_t k : ks)
        if (design.w[l] > 0) design.exchange(k, l);
      ++swept;
      if (sweep_cost(pr, swept * ks.size()) > limit) break;
    }
    // Brings info_ and S_ up to date with the exchanged weights, which the sensitivities of the
    // next sweep and the caller rely on.
    design.refresh();
    spent += sweep_cost(pr, swept * ks.size());
  }
}

}  // namespace certified
