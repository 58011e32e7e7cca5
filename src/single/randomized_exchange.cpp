#include "single/randomized_exchange.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <numeric>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/point_information.h"
#include "common/quadratic_forms.h"
#include "host.h"
#include "single/criterion.h"
#include "single/matrix_power.h"
#include "single/reduce_support.h"
#include "single/regularized_inverse.h"
#include "single/sensitivity.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNegligibleWeight = 1e-6;
constexpr int kMaxSweeps = 8;

bool finite_number(double v) { return std::abs(v) <= std::numeric_limits<double>::max(); }

// splitmix64: a small deterministic generator, independent of R's.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<std::size_t>(next() % i)]);
  }

 private:
  std::uint64_t state_;
};

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

[[noreturn]] void fail_non_finite() { fail("the candidates hold non-finite values"); }

std::string dims(arma::uword r, arma::uword c) {
  std::ostringstream s;
  s << r << " x " << c;
  return s.str();
}

struct Problem {
  int p;
  const arma::mat& wb;
  bool matrix_mode;
  const arma::mat& X;
  const arma::mat& infor0;
  arma::uword m, h, N;
  bool closed_form;  // D-criterion, vector mode, wb square and nonsingular: exact pairwise steps
  bool deletion;     // the Harman-Pronzato removal bound holds (closed_form without base information)
  // Order -1 with wb square and nonsingular: the criterion h / tr(S K),
  // K = inv(wb' wb), is linear in the information and needs no inverse of S,
  // whose optimum is often singular (where an inverse loses every digit).
  bool linear;
  arma::mat K;
};

// The sensitivity kernel (A, s) of the total information S: the engine's, or
// for the linear criterion A = K and s = h / tr(S K)^2 (the same where S is
// nonsingular, and exact where it is not).
SensitivityKernel kernel_of(const Problem& pr, const arma::mat& S) {
  if (!pr.linear) return sensitivity_kernel(pr.p, S, pr.wb);
  const double T = arma::accu(S % pr.K);
  return {pr.K, static_cast<double>(pr.h) / (T * T)};
}

// The candidates that may still receive weight.
struct Alive {
  bool everyone = true;
  std::vector<arma::uword> cols;  // ascending, when not everyone
  arma::uword count(arma::uword N) const { return everyone ? N : static_cast<arma::uword>(cols.size()); }
  arma::uword col(arma::uword i) const { return everyone ? i : cols[i]; }
};

// Sensitivities (q - t) s of the remaining candidates, in the order of
// `alive`, into d (kept between passes, so that no pass allocates or faults in
// a fresh vector of the candidate set's size); returns their maximum.  The
// quadratic forms q come from the shared blocked pass, called on slices of
// the candidate matrix read in place; a reduced set is gathered slice by slice
// into a small buffer.  Non-finite sensitivities (non-finite candidates) fail.
double alive_sensitivities(const arma::mat& A, double t, double s, const Problem& pr, const Alive& alive,
                           arma::vec& d) {
  const arma::uword rows = pr.X.n_rows, n = alive.count(pr.N);
  if (d.n_elem != n) d.set_size(n);
  const arma::uword width =
      std::min<arma::uword>(n, std::max<arma::uword>(1024, (alive.everyone ? 1048576 : 131072) / std::max<arma::uword>(rows, 1)));
  arma::mat buffer;
  if (!alive.everyone) buffer.set_size(rows, width);
  double best = -kInf;
  bool ok = true;
  for (arma::uword first = 0; first < n; first += width) {
    const arma::uword count = std::min(width, n - first);
    const double* data = pr.X.colptr(alive.everyone ? first : 0);
    if (!alive.everyone) {
      for (arma::uword j = 0; j < count; ++j)
        std::memcpy(buffer.colptr(j), pr.X.colptr(alive.cols[first + j]), rows * sizeof(double));
      data = buffer.memptr();
    }
    const arma::mat slice(const_cast<double*>(data), rows, count, false, true);
    const arma::vec q = candidate_quadratic_forms(A, slice, pr.matrix_mode);
    double* out = d.memptr() + first;
    for (arma::uword j = 0; j < count; ++j) {
      const double v = (q[j] - t) * s;
      out[j] = v;
      ok &= v - v == 0.0;  // false for NaN and infinities
      best = v > best ? v : best;
    }
  }
  if (!ok) fail_non_finite();
  return best;
}

// Fails unless candidate column c is finite.
void check_column(const Problem& pr, arma::uword c) {
  const double* f = pr.X.colptr(c);
  for (arma::uword r = 0; r < pr.X.n_rows; ++r)
    if (!finite_number(f[r])) fail_non_finite();
}

// M += weight * point information of column c.
void add_point(arma::mat& M, double weight, const Problem& pr, arma::uword c) {
  accumulate_point_information(M, weight, pr.X, pr.matrix_mode, c);
}

arma::mat point_matrix(const Problem& pr, arma::uword c) {
  arma::mat F(pr.m, pr.m, arma::fill::zeros);
  add_point(F, 1.0, pr, c);
  return F;
}

// Whether the combinations of interest are estimable at the total information
// S: wb' must lie in the range of S, so S inv(S) wb' = wb' up to the inverse's
// ridge.  Orders below 0 are defined on singular designs too (the criterion
// then follows the information of the combinations), so they pass.
bool estimable(const Problem& pr, const arma::mat& S) {
  if (pr.p < 0) return true;
  const arma::mat Sigma = regularized_inverse(S);
  const arma::mat R = S * Sigma * pr.wb.t() - pr.wb.t();
  return R.is_finite() && arma::norm(R, "fro") <= 1e-6 * std::max(arma::norm(pr.wb, "fro"), 1e-300);
}

double criterion_of_information(const Problem& pr, const arma::mat& S) {
  if (pr.linear) return static_cast<double>(pr.h) / arma::accu(S % pr.K);
  const arma::mat Minv = regularized_inverse(S);
  const arma::mat V = pr.wb * Minv * pr.wb.t();
  return criterion_of_covariance(pr.p, V, static_cast<double>(pr.h));
}

// Estimated cost of `pairs` pairwise exchanges, in multiply-adds (a pass costs
// about rows * m per candidate): the closed-form step updates an m x m inverse;
// the other steps take about ten evaluations of the sensitivity difference.
double sweep_cost(const Problem& pr, std::size_t pairs) {
  const double m = static_cast<double>(pr.m), h = static_cast<double>(pr.h);
  double each = 6.0 * m * m;
  if (pr.matrix_mode) each = 10.0 * (4.0 * m * m * m + h * h * h);
  else if (!pr.closed_form) each += 10.0 * (4.0 * h * m + (pr.p == 1 ? 0.0 : 2.0 * h * h * h));
  return static_cast<double>(pairs) * each;
}

// ---------------------------------------------------------------------------
// The design on the working set and its pairwise exchanges.

class WorkingDesign {
 public:
  WorkingDesign(const Problem& pr) : pr_(pr) {}

  std::vector<arma::uword> col;  // candidate columns
  std::vector<double> w;         // weights, summing to 1

  void set(const std::vector<arma::uword>& cols, const std::vector<double>& weights) {
    for (arma::uword c : cols) check_column(pr_, c);
    col = cols;
    w = weights;
    F_.clear();
    if (pr_.matrix_mode) {
      F_.reserve(col.size());
      for (arma::uword c : col) F_.push_back(point_matrix(pr_, c));
    }
    refresh();
  }

  // Appends candidates at weight zero.
  void append(const std::vector<arma::uword>& cols) {
    for (arma::uword c : cols) {
      check_column(pr_, c);
      col.push_back(c);
      w.push_back(0.0);
      if (pr_.matrix_mode) F_.push_back(point_matrix(pr_, c));
    }
  }

  // Keeps only the points with positive weight.
  void drop_zero_weights() {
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

  // Recomputes the total information and its derived matrices from the weights.
  void refresh() {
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
    S_ = info_ + pr_.infor0;
    if (pr_.matrix_mode || pr_.linear) return;
    Sigma_ = regularized_inverse(S_);
    if (!pr_.closed_form) {
      Bw_ = pr_.wb * Sigma_;
      V_ = Bw_ * pr_.wb.t();
      W0_ = middle(V_);
    }
  }

  const arma::mat& information() const { return info_; }  // without infor0
  const arma::mat& total() const { return S_; }

  // Sensitivities (the engine's, scaled) of the working-set points at the
  // current design, and the criterion value.
  arma::vec sensitivities(double& value) const {
    const SensitivityKernel kernel = kernel_of(pr_, S_);
    const double t = arma::accu(info_ % kernel.A.t());
    arma::vec d(col.size());
    for (std::size_t i = 0; i < col.size(); ++i) {
      double q;
      if (pr_.matrix_mode) {
        q = arma::accu(kernel.A % F_[i]);
      } else {
        const arma::vec f(const_cast<double*>(pr_.X.colptr(col[i])), pr_.m, false, true);
        q = arma::dot(f, kernel.A * f);
      }
      d[i] = (q - t) * kernel.s;
    }
    value = criterion_of_information(pr_, S_);
    return d;
  }

  // Moves the best amount of weight from point l to point k (positions);
  // returns whether the design changed.
  bool exchange(std::size_t k, std::size_t l) {
    if (k == l || !(w[l] > 0 || w[k] > 0)) return false;
    if (pr_.linear) return exchange_linear(k, l);
    if (pr_.matrix_mode) return exchange_matrix(k, l);
    return exchange_vector(k, l);
  }

 private:
  const Problem& pr_;
  std::vector<arma::mat> F_;  // matrix mode: point information of every working-set point
  arma::mat info_, S_, Sigma_, Bw_, V_, W0_;
  arma::vec sk_, sl_;

  // The matrix between u = wb inv(S) f and u' in the (unscaled) sensitivity.
  arma::mat middle(const arma::mat& V) const {
    if (pr_.p == 1) return arma::eye(pr_.h, pr_.h);
    if (pr_.p == 0) return regularized_inverse(V);
    return matrix_power(V, static_cast<long long>(pr_.p) - 1);
  }

  // Finds the step a in [-w_k, w_l] where g (decreasing, g(0) = g0) changes
  // sign: safeguarded regula falsi (Illinois) with bisection where g cannot be
  // evaluated.  Returns 0 when no useful step exists.
  double root(double g0, double lo_end, double hi_end, const std::function<double(double)>& g) const {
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
      if (finite_number(glo) && finite_number(ghi) && glo != ghi) x = lo + glo * (hi - lo) / (glo - ghi);
      else x = 0.5 * (lo + hi);
      if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
      const double gx = g(x);
      if (!finite_number(gx)) {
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

  // Applies S += a (f_k f_k' - f_l f_l') through the 2 x 2 Woodbury form T
// of the update: inv(S) -= [s_k s_l] T [s_k s_l]', s = inv(S) f.  The
  // information matrices themselves are brought up to date by refresh().
  bool apply_vector(std::size_t k, std::size_t l, double a, const double* G, const arma::mat* Z) {
    if (a == 0.0 || !finite_number(a)) return false;
    double T[4];
    if (!woodbury(a, G, T)) return false;
    const arma::uword m = pr_.m;
    const double* sk = sk_.memptr();
    const double* sl = sl_.memptr();
    for (arma::uword c = 0; c < m; ++c) {
      const double ck = T[0] * sk[c] + T[2] * sl[c];  // (T [s_k s_l]')(., c), column-major T
      const double cl = T[1] * sk[c] + T[3] * sl[c];
      double* out = Sigma_.colptr(c);
      for (arma::uword r = 0; r < m; ++r) out[r] -= sk[r] * ck + sl[r] * cl;
    }
    if (Z != nullptr) {
      const arma::mat Tm(T, 2, 2);
      const arma::mat SU = arma::join_rows(sk_, sl_);
      Bw_ -= (*Z) * Tm * SU.t();
      V_ -= (*Z) * Tm * Z->t();
      V_ = 0.5 * (V_ + V_.t());
      W0_ = middle(V_);
    }
    move_weight(k, l, a);
    return true;
  }

  void move_weight(std::size_t k, std::size_t l, double a) {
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

  // T(a) = a J inv(I + a G J), J = diag(1, -1), G = [f_k f_l]' inv(S) [f_k f_l]
  // (2 x 2, column-major arrays); false when the updated information would not
  // stay positive definite.
  static bool woodbury(double a, const double* G, double* T) {
    const double m00 = 1.0 + a * G[0], m01 = -a * G[2], m10 = a * G[1], m11 = 1.0 - a * G[3];
    const double det = m00 * m11 - m01 * m10;  // det S(a) / det S
    if (!(det > 1e-12)) return false;
    T[0] = a * m11 / det;
    T[2] = -a * m01 / det;
    T[1] = a * m10 / det;
    T[3] = -a * m00 / det;
    return true;
  }

  // s = inv(S) f for the two points, and G.
  void prepare(const double* fk, const double* fl, double* G) {
    const arma::uword m = pr_.m;
    sk_.zeros(m);
    sl_.zeros(m);
    double* sk = sk_.memptr();
    double* sl = sl_.memptr();
    for (arma::uword c = 0; c < m; ++c) {
      const double* col = Sigma_.colptr(c);
      const double a = fk[c], b = fl[c];
      for (arma::uword r = 0; r < m; ++r) {
        sk[r] += col[r] * a;
        sl[r] += col[r] * b;
      }
    }
    double kk = 0, ll = 0, kl = 0, lk = 0;
    for (arma::uword r = 0; r < m; ++r) {
      kk += fk[r] * sk[r];
      ll += fl[r] * sl[r];
      kl += fk[r] * sl[r];
      lk += fl[r] * sk[r];
    }
    G[0] = kk;
    G[1] = G[2] = 0.5 * (kl + lk);
    G[3] = ll;
  }

  bool exchange_vector(std::size_t k, std::size_t l) {
    const arma::uword m = pr_.m;
    const double* fk = pr_.X.colptr(col[k]);
    const double* fl = pr_.X.colptr(col[l]);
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
  // The linear criterion improves along the whole segment towards the point
  // with the larger f' K f: all weight moves there.
  bool exchange_linear(std::size_t k, std::size_t l) {
    arma::mat D = pr_.matrix_mode ? arma::mat(F_[k] - F_[l]) : point_matrix(pr_, col[k]) - point_matrix(pr_, col[l]);
    const double g = arma::accu(D % pr_.K);
    if (!(g != 0.0)) return false;
    const double a = g > 0 ? w[l] : -w[k];
    if (a == 0.0) return false;
    info_ += a * D;
    S_ = info_ + pr_.infor0;
    move_weight(k, l, a);
    return true;
  }

  bool exchange_matrix(std::size_t k, std::size_t l) {
    const arma::mat D = F_[k] - F_[l];
    auto g = [&](double a) {
      const SensitivityKernel kernel = kernel_of(pr_, S_ + a * D);
      return arma::accu(kernel.A % D);
    };
    const double g0 = g(0.0);
    if (!finite_number(g0) || g0 == 0.0) return false;
    const double a = root(g0, -w[k], w[l], g);
    if (a == 0.0) return false;
    info_ += a * D;
    S_ = info_ + pr_.infor0;
    move_weight(k, l, a);
    return true;
  }
};

// ---------------------------------------------------------------------------

// Largest `count` entries of d among the remaining candidates that are not in
// `exclude` (sorted ascending): positions into `alive`, best first.
std::vector<arma::uword> top_candidates(const arma::vec& d, const Alive& alive, const std::vector<arma::uword>& exclude,
                                        std::size_t count) {
  using Entry = std::pair<double, arma::uword>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;  // smallest on top
  for (arma::uword i = 0; i < d.n_elem; ++i) {
    const double v = d[i];
    if (heap.size() == count && !(v > heap.top().first)) continue;
    if (std::binary_search(exclude.begin(), exclude.end(), alive.col(i))) continue;
    heap.push({v, i});
    if (heap.size() > count) heap.pop();
  }
  std::vector<arma::uword> out;
  while (!heap.empty()) {
    out.push_back(heap.top().second);
    heap.pop();
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// A start in vector mode: the candidates with the smallest and largest value
// of every regressor (one read of the candidate set); then, in both modes,
// while the total information is singular, the candidate with the largest
// component outside its range (one pass each).
std::vector<arma::uword> starting_support(const Problem& pr, int& passes) {
  std::vector<arma::uword> chosen;
  if (!pr.matrix_mode) {
    const arma::uword m = pr.m;
    std::vector<double> lo(m, kInf), hi(m, -kInf);
    std::vector<arma::uword> at_lo(m, 0), at_hi(m, 0);
    for (arma::uword j = 0; j < pr.N; ++j) {
      const double* f = pr.X.colptr(j);
      for (arma::uword r = 0; r < m; ++r) {
        if (f[r] < lo[r]) {
          lo[r] = f[r];
          at_lo[r] = j;
        }
        if (f[r] > hi[r]) {
          hi[r] = f[r];
          at_hi[r] = j;
        }
      }
    }
    ++passes;
    chosen.insert(chosen.end(), at_lo.begin(), at_lo.end());
    chosen.insert(chosen.end(), at_hi.begin(), at_hi.end());
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  }
  for (arma::uword c : chosen) check_column(pr, c);
  for (arma::uword round = 0; round <= pr.m; ++round) {
    arma::mat S = pr.infor0;
    for (arma::uword c : chosen) add_point(S, 1.0 / static_cast<double>(std::max<std::size_t>(chosen.size(), 1)), pr, c);
    S = 0.5 * (S + S.t());
    arma::vec lambda;
    arma::mat Q;
    if (!arma::eig_sym(lambda, Q, S)) break;
    const double top = lambda.is_empty() ? 0.0 : std::max(std::abs(lambda.max()), std::abs(lambda.min()));
    const arma::uvec small = arma::find(lambda <= 1e-9 * std::max(top, 1e-300));
    if (small.n_elem == 0 && !chosen.empty()) break;
    // Without a null space (base information alone is nonsingular) any point
    // with information will do: take the largest trace.
    const arma::mat N0 = small.n_elem ? arma::mat(Q.cols(small)) : arma::mat(arma::eye(pr.m, pr.m));
    const arma::mat A = N0 * N0.t();
    host::check_interrupt();
    arma::vec q = candidate_quadratic_forms(A, pr.X, pr.matrix_mode);
    ++passes;
    if (!q.is_finite()) fail_non_finite();
    for (arma::uword c : chosen) q[c] = -kInf;
    const arma::uword best = q.index_max();
    if (!(q[best] > 1e-12 * std::max(top, 1.0)) && !chosen.empty()) break;  // nothing adds a direction
    chosen.push_back(best);
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  }
  if (chosen.empty()) chosen.push_back(0);
  return chosen;
}

void validate(int p, const arma::mat& wb, const arma::mat& X, bool matrix_mode, const arma::mat& infor0,
              const std::vector<int>& init_idx, const CertifiedSettings& settings, arma::uword m) {
  if (p < -1) fail("order below -1");
  if (!(settings.efficiency > 0.0 && settings.efficiency < 1.0)) fail("efficiency must lie strictly between 0 and 1");
  if (settings.max_iter < 1) fail("max_iter must be at least 1");
  if (X.n_cols == 0) fail("the candidate set is empty");
  if (X.n_rows == 0) fail("the candidates have no rows");
  if (matrix_mode && X.n_rows != m * m)
    fail("in matrix mode every candidate column must hold an m x m matrix (" + std::to_string(X.n_rows) +
         " rows is not a square number)");
  if (wb.n_cols != m)
    fail("wb must have " + std::to_string(m) + " columns (one per parameter), not " + std::to_string(wb.n_cols));
  if (wb.n_rows < 1 || wb.n_rows > m)
    fail("wb must have between 1 and " + std::to_string(m) + " rows, not " + std::to_string(wb.n_rows));
  if (infor0.n_rows != m || infor0.n_cols != m)
    fail("infor0 must be " + dims(m, m) + ", not " + dims(infor0.n_rows, infor0.n_cols));
  if (!wb.is_finite()) fail("wb holds non-finite values");
  if (!infor0.is_finite()) fail("infor0 holds non-finite values");
  {
    arma::vec lambda;
    const arma::mat sym = 0.5 * (infor0 + infor0.t());
    if (!arma::eig_sym(lambda, sym) ||
        (lambda.n_elem > 0 && lambda.min() < -1e-10 * std::max(1.0, arma::abs(lambda).max())))
      fail("infor0 must be positive semidefinite");
  }
  for (int number : init_idx) {
    if (number == std::numeric_limits<int>::min()) fail("init_idx holds NA");
    if (number < 1 || static_cast<arma::uword>(number) > X.n_cols)
      fail("init_idx holds " + std::to_string(number) + ", not a candidate number in 1.." + std::to_string(X.n_cols));
  }
}

}  // namespace

double efficiency_bound(int p, double value, double max_d, double h) {
  const double base = p == 0 ? h : value;
  if (!finite_number(max_d) || !finite_number(base) || !(base > 0)) return 0.0;
  if (max_d <= 0) return 1.0;
  return base / (base + max_d);
}

CertifiedDesign randomized_exchange(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                    const arma::mat& infor0, const std::vector<int>& init_idx,
                                    const CertifiedSettings& settings) {
  const bool mm = matrix_mode != 0;
  const arma::uword m = mm ? static_cast<arma::uword>(std::lround(std::sqrt(static_cast<double>(candidates.n_rows))))
                           : candidates.n_rows;
  validate(p, wb, candidates, mm, infor0, init_idx, settings, m);

  const arma::uword h = wb.n_rows, N = candidates.n_cols;
  const bool square_wb = h == m && arma::rcond(wb) > 1e-12;
  const bool closed_form = p == 0 && !mm && square_wb;
  const bool deletion = closed_form && !arma::any(arma::vectorise(infor0) != 0.0);
  const bool linear = p == -1 && square_wb;
  const Problem pr{p, wb, mm, candidates, infor0, m, h, N, closed_form, deletion, linear,
                   linear ? arma::mat(arma::inv(wb.t() * wb)) : arma::mat()};
  const double hd = static_cast<double>(h);
  const double target = settings.efficiency;
  Generator rng(settings.seed);

  int passes = 0;
  std::vector<arma::uword> start;
  if (init_idx.empty()) {
    start = starting_support(pr, passes);
  } else {
    for (int number : init_idx) start.push_back(static_cast<arma::uword>(number) - 1u);
    std::sort(start.begin(), start.end());
    start.erase(std::unique(start.begin(), start.end()), start.end());
  }

  WorkingDesign design(pr);
  design.set(start, std::vector<double>(start.size(), 1.0 / static_cast<double>(start.size())));

  Alive alive;
  bool may_delete = pr.deletion;
  // The working set adds the 4m candidates of largest sensitivity to the
  // support (Harman, Filova and Richtarik's choice); the Newton polish runs
  // once the bound passes 1 - 1e-4, on at most 3m points.
  const std::size_t greedy = std::min<std::size_t>(N, 4 * m);
  const double polish_from = 1.0 - 1e-4;
  const std::size_t polish_limit = 3 * m;
  double pass_cost = 0.0;  // of the last pass, in the units of sweep_cost
  int iter = 0;
  double value = 0.0, max_d = kInf, bound = 0.0;
  arma::vec d;
  arma::uword live = 0;  // the leading entries of d that belong to `alive`

  // Randomized exchanges on the working set, sweep by sweep while their
  // estimated cost stays below half the last pass's (so that neither part
  // dominates, and the run stays reproducible): the leading exchange between the
  // largest sensitivity and the support's smallest, then every support point
  // against every working-set point in random order.
  auto run_sweeps = [&]() {
    double spent = 0.0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
      if (sweep > 0 && spent > 0.5 * pass_cost) break;
      double v;
      const arma::vec dw = design.sensitivities(v);
      const double local = efficiency_bound(p, v, dw.max(), hd);
      if (sweep > 0 && local >= 1.0 - 0.1 * (1.0 - target) && estimable(pr, design.total())) break;
      std::size_t kmax = dw.index_max(), lmin = 0;
      double dmin = kInf;
      for (std::size_t i = 0; i < design.col.size(); ++i)
        if (design.w[i] > 0 && dw[i] < dmin) {
          dmin = dw[i];
          lmin = i;
        }
      design.exchange(kmax, lmin);
      std::vector<std::size_t> ks(design.col.size()), ls;
      std::iota(ks.begin(), ks.end(), 0);
      for (std::size_t i = 0; i < design.col.size(); ++i)
        if (design.w[i] > 0) ls.push_back(i);
      rng.shuffle(ks);
      rng.shuffle(ls);
      for (std::size_t l : ls)
        for (std::size_t k : ks)
          if (design.w[l] > 0) design.exchange(k, l);
      design.refresh();
      spent += sweep_cost(pr, ls.size() * ks.size());
    }
  };

  // Newton polish of the weights on the support and the working-set points
  // that could improve it, kept only when it improves the criterion (on nearly
  // parallel points the weight optimiser may stop on a split it cannot
  // resolve; the sweeps then still make progress).
  auto polish = [&]() {
    double before;
    const arma::vec dw = design.sensitivities(before);
    std::vector<int> numbers;
    std::vector<double> sw;
    for (std::size_t i = 0; i < design.col.size(); ++i)
      if (design.w[i] > 0 || dw[i] > 0) {
        numbers.push_back(static_cast<int>(design.col[i]) + 1);
        sw.push_back(design.w[i]);
      }
    if (pr.linear || numbers.size() < 2 || numbers.size() > polish_limit) return;
    const DesignProblem problem{p, wb, infor0, matrix_mode, candidates, static_cast<int>(m)};
    const Support s = reduce_support(problem, numbers, arma::vec(sw), 1, 0.0, WeightVariant::line_search);
    std::vector<arma::uword> cols;
    std::vector<double> weights;
    for (std::size_t i = 0; i < s.index.size(); ++i) {
      cols.push_back(static_cast<arma::uword>(s.index[i]) - 1u);
      // reduce_support keeps vanished weights at about 1e-12: they are zero here.
      weights.push_back(s.weight[i] > 2e-12 ? s.weight[i] : 0.0);
    }
    std::vector<arma::uword> old_col = design.col;
    std::vector<double> old_w = design.w;
    design.set(cols, weights);
    design.drop_zero_weights();
    double after;
    design.sensitivities(after);
    if (!(after <= before) && finite_number(before)) design.set(old_col, old_w);
  };

  // A certified design with negligible weights is tried again without them: at
  // most twice, and while iterations remain; the saved certified design comes
  // back when no certificate follows within a few iterations.
  constexpr int kTrialIterations = 8;
  int trials = 0, trial_end = 0;
  bool saved = false;
  std::vector<arma::uword> saved_col;
  std::vector<double> saved_w;
  double saved_max_d = 0.0, saved_bound = 0.0;
  auto negligible = [&](double v) { return v > 0 && v < kNegligibleWeight; };
  while (true) {
    ++iter;
    host::check_interrupt();
    // Full pass: the sensitivity of every remaining candidate.
    const SensitivityKernel kernel = kernel_of(pr, design.total());
    const double t = arma::accu(design.information() % kernel.A.t());
    value = criterion_of_information(pr, design.total());
    const bool usable = kernel.A.is_finite() && finite_number(kernel.s) && finite_number(t);
    const bool certifiable = estimable(pr, design.total());
    if (usable) {
      max_d = alive_sensitivities(kernel.A, t, kernel.s, pr, alive, d);
      live = d.n_elem;
      pass_cost = static_cast<double>(alive.count(N)) * static_cast<double>(pr.X.n_rows) * static_cast<double>(m);
      ++passes;
    } else {
      max_d = kInf;
    }
    bound = certifiable && finite_number(value) ? efficiency_bound(p, value, max_d, hd) : 0.0;

    if (bound >= target && !alive.everyone) {
      // The removed candidates are not in any optimal design, so the bound over
      // the rest already holds; the reported one covers every candidate.
      // The pass writes into d (not needed past here when the bound holds), so
      // no second vector of the candidate set's size is held.
      host::check_interrupt();
      const Alive all;
      max_d = alive_sensitivities(kernel.A, t, kernel.s, pr, all, d);
      ++passes;
      bound = efficiency_bound(p, value, max_d, hd);
      if (bound < target) {
        alive = all;
        live = d.n_elem;
        may_delete = false;
      } else {
        d.reset();
      }
    }
    if (settings.verbose) {
      host::console() << "  iter " << iter << "   support " << std::count_if(design.w.begin(), design.w.end(), [](double v) { return v > 0; })
                      << "   efficiency >= " << std::setprecision(10) << bound << "\n"
                      << std::flush;
    }
    if (bound >= target) {
      if (trials >= 2 || iter >= settings.max_iter || !std::any_of(design.w.begin(), design.w.end(), negligible))
        break;
      saved = true;
      saved_col = design.col;
      saved_w = design.w;
      saved_max_d = max_d;
      saved_bound = bound;
      ++trials;
      trial_end = iter + kTrialIterations;
      for (double& v : design.w)
        if (v < kNegligibleWeight) v = 0.0;
      design.drop_zero_weights();
      design.refresh();
      polish();
      run_sweeps();
      continue;
    }
    if (iter >= settings.max_iter || !usable || (saved && iter >= trial_end)) {
      if (saved) {
        design.set(saved_col, saved_w);
        max_d = saved_max_d;
        bound = saved_bound;
      }
      break;
    }

    // Candidates that cannot carry weight in any D-optimal design go for good
    // (Harman and Pronzato 2007): d_i + m < m (1 + e/2 - sqrt(e (4 + e - 4/m)) / 2), e = max_d.
    if (may_delete && certifiable && max_d > 0) {
      const double md = static_cast<double>(m), e = max_d;
      const double limit = md * (1.0 + 0.5 * e - 0.5 * std::sqrt(e * (4.0 + e - 4.0 / md))) - md;
      std::vector<arma::uword> support_cols;
      for (std::size_t i = 0; i < design.col.size(); ++i)
        if (design.w[i] > 0) support_cols.push_back(design.col[i]);
      std::sort(support_cols.begin(), support_cols.end());
      const arma::uword n = alive.count(N);
      arma::uword removable = 0;
      for (arma::uword i = 0; i < n; ++i) removable += d[i] < limit;
      // Worth a smaller set: from all candidates once at most a quarter remain
      // (the list of the rest then adds at most a quarter of d's size), from a
      // smaller set once an eighth goes.
      if (alive.everyone ? removable >= n - n / 4 : removable > n / 8) {
        std::vector<arma::uword> kept;
        kept.reserve(n - removable + support_cols.size());
        // The sensitivities of the rest move to the front of d, in place.
        arma::uword j = 0;
        for (arma::uword i = 0; i < n; ++i) {
          const arma::uword c = alive.col(i);
          if (d[i] >= limit || std::binary_search(support_cols.begin(), support_cols.end(), c)) {
            kept.push_back(c);
            d[j++] = d[i];
          }
        }
        alive.everyone = false;
        alive.cols.swap(kept);
        live = j;
      }
    }

    // Working set: the support and the candidates of largest sensitivity.
    design.drop_zero_weights();
    std::vector<arma::uword> in_support = design.col;
    std::sort(in_support.begin(), in_support.end());
    std::vector<arma::uword> added;
    const arma::vec live_d(d.memptr(), live, false, true);
    for (arma::uword i : top_candidates(live_d, alive, in_support, greedy)) added.push_back(alive.col(i));
    design.append(added);

    // Close to the optimum the polish (after the sweeps, which settle the
    // support) gives the high-precision weights.
    run_sweeps();
    if (bound >= polish_from) polish();
  }

  design.drop_zero_weights();
  std::vector<std::size_t> order(design.col.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return design.col[a] < design.col[b]; });
  CertifiedDesign out;
  out.weight.set_size(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.index.push_back(static_cast<int>(design.col[order[i]]) + 1);
    out.weight[i] = design.w[order[i]];
  }
  out.weight /= arma::accu(out.weight);
  if (linear) {
    arma::mat S = infor0;
    for (std::size_t i = 0; i < out.index.size(); ++i)
      add_point(S, out.weight[i], pr, static_cast<arma::uword>(out.index[i]) - 1u);
    out.value = criterion_of_information(pr, S);
  } else {
    out.value = criterion_value(p, out.index, out.weight, matrix_mode, candidates, static_cast<int>(m), wb, infor0);
  }
  out.max_d = max_d;
  out.efficiency = bound;
  out.iter = iter;
  out.passes = passes;
  out.converged = bound >= target;
  return out;
}
