#include "compound/compound_newton_weights.h"

#include <cmath>

#include "compound/compound_state.h"
#include "host.h"

namespace {

struct Point {
  arma::vec x;
  std::vector<CmpState> states;
  double phi;
};

// States at free weights x: M_k(x) = (1 - sum x) P_k,n-1 + sum_i x_i P_k,i.
std::vector<CmpState> states_at(const std::vector<CmpComp>& comps, const CmpMatrixTable& P, const arma::vec& x) {
  std::vector<CmpState> states;
  states.reserve(comps.size());
  const double last = 1.0 - arma::sum(x);
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const std::vector<arma::mat>& Pk = P[k];
    arma::mat M = last * Pk.back();
    for (arma::uword i = 0; i < x.n_elem; ++i) M += x[i] * Pk[i];
    states.push_back(cmp_build_state(comps[k], M));
  }
  return states;
}

bool feasible(const arma::vec& x) {
  // A NaN entry makes the sum NaN, which fails the comparison.
  return x.min() >= 0.0 && arma::sum(x) <= 1.0;
}

bool all_valid(const std::vector<CmpState>& states) {
  for (const CmpState& s : states) {
    if (!s.valid) return false;
  }
  return true;
}

// Search directions in the order they are tried: Newton (-H^-1 g, or with the
// pseudo-inverse when H is singular or the solution is not finite), then the
// normalised gradient.
std::vector<arma::vec> search_directions(const arma::vec& g, const arma::mat& H, double norm) {
  std::vector<arma::vec> directions;
  arma::vec y;
  if (arma::solve(y, H, g, arma::solve_opts::no_approx) && y.is_finite()) {
    directions.push_back(-y);
  } else {
    y = arma::pinv(H) * g;  // "pinv(): svd failed" ends the call
    if (y.is_finite()) directions.push_back(-y);
  }
  if (norm > 0.0 && std::isfinite(norm)) directions.push_back(g / norm);
  return directions;
}

// Step halving along each direction: the first feasible trial with valid
// states and a strictly larger Phi wins.
bool improve(const std::vector<CmpComp>& comps, const CmpMatrixTable& P, const std::vector<arma::vec>& directions,
             Point& current) {
  for (const arma::vec& d : directions) {
    double step = 1.0;
    for (int trial = 0; trial < 60; ++trial, step *= 0.5) {
      arma::vec x = current.x + step * d;
      if (!feasible(x)) continue;
      std::vector<CmpState> states = states_at(comps, P, x);
      if (!all_valid(states)) continue;
      const double phi = cmp_compound_value(comps, states);
      if (phi > current.phi) {
        current = Point{std::move(x), std::move(states), phi};
        return true;
      }
    }
  }
  return false;
}

}  // namespace

arma::vec compound_newton_weights(const std::vector<CmpComp>& comps, const CmpMatrixTable& P,
                                  const arma::vec& start, const CmpRegressorTable* F) {
  const arma::uword n = P.empty() ? 0 : static_cast<arma::uword>(P.front().size());
  if (n < 2) return arma::vec{1.0};
  const CmpMatrixTable D = cmp_difference_matrices(P);

  Point current;
  current.x = start.subvec(0, n - 2);  // fewer than n - 1 entries fail here
  current.states = states_at(comps, P, current.x);
  current.phi = cmp_compound_value(comps, current.states);

  for (int budget = 200; budget > 0; --budget) {
    host::check_interrupt();
    const CmpGradientHessian gh = cmp_gradient_hessian(comps, current.states, D, F);
    const double norm = arma::norm(gh.gradient, 2);
    if (norm < 1e-12) break;
    const std::vector<arma::vec> directions = search_directions(gh.gradient, gh.hessian, norm);
    if (directions.empty() || !improve(comps, P, directions, current)) break;
  }

  arma::vec w(n);
  w.head(n - 1) = current.x;
  w[n - 1] = 1.0 - arma::sum(current.x);
  return w;
}
