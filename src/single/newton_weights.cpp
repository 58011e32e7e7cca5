#include "single/newton_weights.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "host.h"
#include "criteria/criterion.h"
#include "criteria/matrix_power.h"
#include "criteria/regularized_inverse.h"

namespace {

constexpr double kZeroWeight = 1e-12;

// M(x) = x_n F_n + x_1 F_1 + ... + x_{n-1} F_{n-1} + infor0.
arma::mat information_at(const WeightProblem& problem, const arma::vec& x) {
  const std::vector<arma::mat>& F = problem.F;
  const arma::uword k = x.n_elem;
  arma::mat M = (1.0 - arma::accu(x)) * F[k];
  for (arma::uword j = 0; j < k; ++j) M += x[j] * F[j];
  M += *problem.full.infor0;
  return M;
}

// Gradient g (divided by p for orders other than 0 and 1) and curvature H at x.
// For the D- and A-criterion H_jk = vec(D_j)' K vec(D_k) with an m^2 x m^2
// matrix K, so on a large support (every candidate, in optimize_weights) H is
// kept as C = Q' H Q in the support's basis Q and never formed.
struct Curvature {
  arma::vec g;
  arma::mat H;  // the dense curvature, or C in the low-rank case
  bool low_rank = false;
};

// Everything that depends only on the support, computed once per optimisation.
struct SupportDifferences {
  arma::cube D;  // D_j = F_j - F_n
  // Orthonormal basis of the span of the vec(D_j) as seen from the weights (the
  // range of the k x m^2 matrix whose rows are vec(D_j)'): the curvature of the
  // D- and A-criterion is Dmat' K Dmat for some K, so its range lies there.  Only
  // formed when the support is much larger than m^2.
  arma::mat basis;
  arma::mat basis_coef;  // Dmat' = basis * basis_coef
  explicit SupportDifferences(const std::vector<arma::mat>& F) {
    const arma::uword k = static_cast<arma::uword>(F.size()) - 1;
    const arma::mat& last = F[k];
    D.set_size(last.n_rows, last.n_cols, k);
    for (arma::uword j = 0; j < k; ++j) D.slice(j) = F[j] - last;
    const arma::uword dim = last.n_elem;
    if (2 * dim < k && D.is_finite()) {
      const arma::mat Dmat(D.memptr(), dim, k, false, true);
      if (!arma::qr_econ(basis, basis_coef, Dmat.t())) basis.reset();
    }
  }
};

Curvature gradient_and_curvature(const WeightProblem& problem, const SupportDifferences& diff, const arma::vec& x) {
  const int p = problem.full.p;
  const arma::mat& wb = *problem.full.wb;
  const arma::uword k = x.n_elem, h = wb.n_rows, m = wb.n_cols;

  const arma::mat Minv = regularized_inverse(information_at(problem, x));
  const arma::mat U = wb * Minv;        // h x m
  const arma::mat K = Minv * wb.t();    // m x h
  const arma::mat V = U * wb.t();       // h x h
  const arma::mat W = matrix_power(V, static_cast<long long>(p) - 1);
  const bool row_term = p >= 2;
  const arma::mat Vpow = row_term ? matrix_power(V, static_cast<long long>(p) - 2) : arma::mat();

  if (!row_term && !diff.basis.is_empty()) {
    // Orders up to 1 have no row term.  With A = U' W U: B_j = U D_j,
    // E_j = W U D_j Minv and G_j = -W U D_j U', so g_j = -<A, D_j>,
    // <E_j, B_k> = vec(D_j)' (Minv x A) vec(D_k) and
    // trace(G_j G_k) = vec(D_j)' (A x A) vec(D_k).
    arma::mat A = U.t() * W * U;
    A = 0.5 * (A + A.t());
    const arma::mat Dmat(const_cast<double*>(diff.D.memptr()), diff.D.n_rows * diff.D.n_cols, k, false, true);
    Curvature c;
    c.g = -(Dmat.t() * arma::vectorise(A));
    const arma::mat Ms = 0.5 * (Minv + Minv.t());
    arma::mat Kron = ((p == 0 || p == 1) ? 2.0 : 4.0) * arma::kron(Ms, A);
    if (p == 0) Kron -= arma::kron(A, A);
    c.H = diff.basis_coef * Kron * diff.basis_coef.t();
    c.low_rank = true;
    return c;
  }

  if (problem.regressors != nullptr) {
    // Vector mode: D_j = f_j f_j' - f_n f_n', so with P1 = F' A F and
    // P2 = F' Minv F every trace below is a combination of their entries:
    // <E_j, B_k> = tr(Minv D_j A D_k), trace(G_j G_k) = tr(A D_j A D_k),
    // g_j = -tr(A D_j) and the row term -(p - 1) tr(U' V^(p-2) U D_j).
    const arma::mat& F = *problem.regressors;
    arma::mat A = U.t() * W * U;
    A = 0.5 * (A + A.t());
    const arma::mat Ms = 0.5 * (Minv + Minv.t());
    const arma::mat P1 = F.t() * (A * F);
    const arma::mat P2 = F.t() * (Ms * F);
    const arma::uword n = k;  // position of the last support point
    arma::vec g(k);
    for (arma::uword j = 0; j < k; ++j) g[j] = -(P1.at(j, j) - P1.at(n, n));
    arma::vec r(k, arma::fill::zeros);
    if (row_term) {
      const arma::mat Bp = U.t() * Vpow * U;
      const arma::vec q = arma::sum(F % (Bp * F), 0).t();
      for (arma::uword j = 0; j < k; ++j) r[j] = -(static_cast<double>(p) - 1.0) * (q[j] - q[n]);
    }
    const double factor = (p == 0 || p == 1) ? 2.0 : 4.0;
    arma::mat H(k, k);
    for (arma::uword c = 0; c < k; ++c) {
      for (arma::uword j = c; j < k; ++j) {
        const double cross = P1.at(j, c) * P2.at(c, j) - P1.at(j, n) * P2.at(n, j) - P1.at(n, c) * P2.at(c, n) +
                             P1.at(n, n) * P2.at(n, n);
        double value = factor * cross + r[j];
        if (p == 0) {
          value -= P1.at(j, c) * P1.at(c, j) - P1.at(j, n) * P1.at(n, j) - P1.at(n, c) * P1.at(c, n) +
                   P1.at(n, n) * P1.at(n, n);
        }
        H.at(j, c) = value;
      }
    }
    Curvature c;
    c.g = std::move(g);
    c.H = arma::symmatl(H);
    return c;
  }

  // Column j of these holds vec(B_j), vec(E_j), vec(G_j) and vec(G_j'), so the
  // curvature needs only a few large products.
  arma::mat Bcols(h * m, k), Ecols(h * m, k), Gcols(h * h, k), GTcols;
  if (p == 0) GTcols.set_size(h * h, k);
  arma::vec g(k), r(k, arma::fill::zeros);
  arma::mat Vj(h, h), WB(h, m);
  // Column j's memory; an empty block (h or m is 0) has none to point into.
  auto column = [](arma::mat& X, arma::uword j) { return X.n_elem ? X.colptr(j) : nullptr; };
  for (arma::uword j = 0; j < k; ++j) {
    arma::mat Bj(column(Bcols, j), h, m, false, true);
    arma::mat Ej(column(Ecols, j), h, m, false, true);
    arma::mat Gj(column(Gcols, j), h, h, false, true);
    Bj = U * diff.D.slice(j);
    Vj = -Bj * K;
    WB = W * Bj;
    Ej = WB * Minv;
    Gj = W * Vj;
    g[j] = arma::trace(Gj);
    if (p == 0) {
      arma::mat GjT(column(GTcols, j), h, h, false, true);
      GjT = Gj.t();
    }
    // (p - 1) * trace(V^(p-2) V_j): the sum of trace(V^a V_j V^(p-2-a)) by the cyclic property.
    if (row_term) r[j] = (static_cast<double>(p) - 1.0) * arma::accu(Vpow % Vj.t());
  }

  const double factor = (p == 0 || p == 1) ? 2.0 : 4.0;
  arma::mat H = factor * (Ecols.t() * Bcols);
  // trace(G_j G_k).  With h = 0 the term is zero; the library's in-place
  // product would pass BLAS an empty inner dimension, which R's BLAS rejects
  // with an R error that jumps over this frame.
  if (p == 0 && h > 0) H -= GTcols.t() * Gcols;
  if (row_term) {
    for (arma::uword c = 0; c < k; ++c)
      for (arma::uword j = c; j < k; ++j) H.at(j, c) += r[j];
  }
  // The lower triangle (row index j >= column index) holds the defining values.
  H = arma::symmatl(H);
  Curvature c;
  c.g = g;
  c.H = std::move(H);
  return c;
}

// P g with P the Moore-Penrose pseudo-inverse of the symmetric curvature, from
// its eigendecomposition (a few times cheaper than a singular value
// decomposition; |eigenvalues| are the singular values, so the library's
// default tolerance, k * largest * eps, carries over).  In the low-rank case
// H = Q C Q' with Q the support's basis, and only the small C is decomposed.
arma::vec pseudo_inverse_times(const Curvature& c, const arma::mat& Q) {
  arma::vec lambda;
  arma::mat U;
  const arma::mat C = 0.5 * (c.H + c.H.t());
  if (!C.is_finite() || !arma::eig_sym(lambda, U, C)) throw std::runtime_error("pinv(): svd failed");
  const double largest = lambda.is_empty() ? 0.0 : arma::abs(lambda).max();
  const double tol = static_cast<double>(c.g.n_elem) * largest * std::numeric_limits<double>::epsilon();
  arma::vec coef = c.low_rank ? arma::vec(U.t() * (Q.t() * c.g)) : arma::vec(U.t() * c.g);
  for (arma::uword i = 0; i < lambda.n_elem; ++i) coef[i] = std::abs(lambda[i]) > tol ? coef[i] / lambda[i] : 0.0;
  return c.low_rank ? arma::vec(Q * (U * coef)) : arma::vec(U * coef);
}

bool is_finite_value(double v) { return std::abs(v) <= std::numeric_limits<double>::max(); }

double projected_gradient_norm(const arma::vec& g, const arma::vec& x) {
  double sum = 0.0;
  for (arma::uword j = 0; j < g.n_elem; ++j) {
    if (x[j] <= kZeroWeight && g[j] > 0) continue;
    sum += g[j] * g[j];
  }
  return std::sqrt(sum);
}

enum class Step { stop, accepted, converged };

// One line-search iteration: a projected Newton (or steepest-descent) direction,
// a step bounded by the simplex and Armijo backtracking.
Step line_search_step(const WeightProblem& problem, const arma::vec& newton, const arma::vec& g, arma::vec& x) {
  arma::vec d = -newton;
  project_direction(d, x);
  if (!(arma::dot(g, d) < 0)) {
    d = -g;
    project_direction(d, x);
    if (!(arma::dot(g, d) < -1e-14)) return Step::stop;
  }
  const double slope = arma::dot(g, d);

  double t = 1.0;
  for (arma::uword j = 0; j < d.n_elem; ++j)
    if (d[j] < 0) t = std::min(t, -x[j] / d[j]);
  const double norm_d = arma::norm(d);
  const double sum_d = arma::accu(d);
  // A sum at rounding level is no movement of the last weight.
  if (sum_d > 1e-14 * norm_d) t = std::min(t, std::max(1.0 - arma::accu(x), 0.0) / sum_d);
  if (norm_d * t < 1e-14) return Step::stop;

  const double f0 = weight_objective(problem, x);
  for (int trial = 0; trial < 40; ++trial) {
    if (t <= 1e-14) return Step::stop;
    arma::vec xt = x + t * d;
    xt.elem(arma::find(xt < kZeroWeight)).zeros();
    const double total = arma::accu(xt);
    if (total > 1.0 - kZeroWeight) xt *= 1.0 / total;
    const double ft = weight_objective(problem, xt);
    if (is_finite_value(ft) && ft <= f0 + 1e-4 * t * slope) {
      const double pg = projected_gradient_norm(g, xt);
      x = xt;
      return pg > 1e-6 ? Step::accepted : Step::converged;
    }
    t *= 0.5;
  }
  return Step::stop;
}

}  // namespace

double weight_objective(const WeightProblem& problem, const arma::vec& x) {
  const arma::mat Minv = regularized_inverse(information_at(problem, x));
  const arma::mat& wb = *problem.full.wb;
  const arma::mat V = wb * Minv * wb.t();
  if (problem.full.p == 0) {
    double value = 0.0, sign = 0.0;
    if (arma::log_det(value, sign, V) && sign > 0) return value;
    return std::numeric_limits<double>::infinity();
  }
  const double trace = arma::trace(matrix_power(V, problem.full.p));
  return problem.full.p > 0 ? trace : -trace;
}

void project_direction(arma::vec& d, const arma::vec& x) {
  const double last = 1.0 - arma::accu(x);
  auto cut_at_zero_weights = [&]() {
    bool changed = false;
    for (arma::uword j = 0; j < d.n_elem; ++j) {
      if (x[j] <= kZeroWeight && d[j] < 0) {
        d[j] = 0;
        changed = true;
      }
    }
    return changed;
  };
  cut_at_zero_weights();
  if (last > kZeroWeight) return;
  // Rebalance until the cut changes nothing; every round zeroes one more entry
  // for good, so this ends after at most n rounds.
  while (true) {
    const double s = arma::accu(d);
    if (!(s > 0)) return;
    const arma::uvec active = arma::find(d != 0);  // NaN counts as non-zero
    if (active.n_elem == 0) return;
    d.elem(active) -= s / static_cast<double>(active.n_elem);
    if (!cut_at_zero_weights()) return;
  }
}

arma::vec newton_weights(const WeightProblem& problem, const arma::vec& start, WeightVariant variant) {
  const arma::uword n = static_cast<arma::uword>(problem.F.size());
  if (n < 2) throw std::out_of_range("Col::subvec(): indices out of bounds or incorrectly used");
  arma::vec x = start.subvec(0, n - 2);
  const SupportDifferences diff(problem.F);
  const double limit = variant == WeightVariant::line_search ? 100.0 : 40.0;
  double counter = 1.0, alpha = 1.0;

  while (true) {
    host::check_interrupt();
    const Curvature c = gradient_and_curvature(problem, diff, x);
    const arma::vec newton = pseudo_inverse_times(c, diff.basis);
    if (variant == WeightVariant::line_search) {
      const Step step = line_search_step(problem, newton, c.g, x);
      if (step == Step::stop) break;
      counter += 1.0;
      if (step == Step::converged) break;
    } else {
      const arma::vec xt = x - alpha * newton;
      if (xt.has_nan() || xt.min() < 0 || arma::accu(xt) > 1.0) {
        if (alpha > 1e-10) alpha *= 0.5;
        else break;
      } else {
        const double gn = arma::norm(c.g);
        counter += 1.0;
        x = xt;
        if (!(gn > 1e-6)) break;
      }
    }
    if (!(limit > counter)) break;
  }
  arma::vec out(n);
  out.head(n - 1) = x;
  out[n - 1] = 1.0 - arma::accu(x);
  return out;
}
