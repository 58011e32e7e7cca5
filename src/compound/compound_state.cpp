/*
 * Turns a design into one state per component, holding its efficiency and the derivative of that
 * efficiency. Point informations are summed with their weights, infor0 is added and the total is
 * inverted; wb and this inverse then give C, psi, S and finally G. A state can also be built
 * straight from an already summed matrix, which the Newton search uses for its trial weights. When
 * an efficiency cannot be computed, a substitute is stored and valid is cleared, so callers must
 * test the flag before relying on psi.
 */
#include "compound/compound_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/linalg_errors.h"
#include "criteria/point_information.h"
#include "compound/compound_failure.h"
#include "compound/compound_safe_inverse.h"


arma::mat cmp_point_information(const CmpComp& comp, arma::uword j) {
  if (j >= comp.candidates->n_cols) throw std::out_of_range("Mat::col(): index out of bounds");
  const arma::uword m = static_cast<arma::uword>(comp.m);
  arma::mat P(m, m, arma::fill::zeros);
  accumulate_point_information(P, 1.0, *comp.candidates, comp.matrix_mode != 0, j);
  return P;
}

arma::mat cmp_design_information(const CmpComp& comp, const std::vector<int>& idx, const arma::vec& w) {
  const arma::uword m = static_cast<arma::uword>(comp.m);
  arma::mat M(m, m, arma::fill::zeros);
  for (std::size_t i = 0; i < idx.size(); ++i) {
    const arma::uword j = candidate_column(idx[i], comp.candidates->n_cols);
    if (i >= w.n_elem) throw std::out_of_range("Mat::operator(): index out of bounds");
    accumulate_point_information(M, w[i], *comp.candidates, comp.matrix_mode != 0, j);
  }
  return M;
}

CmpState cmp_build_state(const CmpComp& comp, const arma::mat& Mdesign) {
  CmpState s;
  s.Mdesign = Mdesign;
  s.M = *comp.infor0 + Mdesign;
  if (!s.M.is_finite()) cmp_fail("compound: the information matrix of a component has a non-finite entry.");
  s.Minv = cmp_safe_inverse(s.M);
  s.B = *comp.wb * s.Minv;
  s.C = s.B * comp.wb->t();
  s.valid = true;
  const double h = static_cast<double>(comp.h);

  if (comp.p == 1) {
    // A-efficiency h / tr(C).
    double t = arma::trace(s.C);
    // Written as !(t > 0.0) so that a NaN trace is caught too; t = 1 then keeps psi finite.
    if (comp.h == 0 || !(t > 0.0) || !std::isfinite(t)) {
      s.valid = false;
      t = 1.0;
    }
    s.psi = h / t;
    s.Cinv = arma::eye(s.C.n_rows, s.C.n_rows);
    s.S = s.B.t() * s.B;
    // With dt = -tr(S dM), d psi = (h / t^2) tr(S dM), and h / t^2 = psi^2 / h. For h = 2 and t =
    // 4, psi = 0.5 and scale = 0.125.
    s.scale = s.psi * s.psi / h;
  } else {
    // D-efficiency det(C)^(-1/h), from the Cholesky factor so that det(C) itself
    // never has to be representable.
    double logdet = 0.0;
    arma::mat R;
    if (arma::chol(R, 0.5 * (s.C + s.C.t()))) {
      logdet = 2.0 * arma::accu(arma::log(R.diag()));
    } else {
      // logdet stays 0, so for h > 0 psi becomes exp(0) = 1, a placeholder that only the flag
      // tells apart from a real efficiency.
      s.valid = false;
    }
    s.psi = std::exp(-logdet / h);
    s.Cinv = cmp_safe_inverse(s.C);
    s.S = s.B.t() * s.Cinv * s.B;
    // psi = exp(-logdet / h) and d logdet = -tr(S dM) together give the factor psi / h.
    s.scale = s.psi / h;
  }
  if (!std::isfinite(s.psi)) {
    s.valid = false;
    s.psi = 0.0;
  }
  if (comp.h == 0) {
    // No linear combination of interest: the efficiency does not depend on the
    // design, so the component adds nothing to any derivative (psi / h and
    // psi^2 / h would be 0/0).
    s.scale = 0.0;
    s.G = arma::zeros(s.M.n_rows, s.M.n_cols);
  } else {
    // lambda goes into G here, so traces with G need no further weighting, while psi stays
    // unweighted and gets its lambda in cmp_compound_value.
    s.G = (s.scale * comp.lambda) * s.S;
  }
  return s;
}

std::vector<CmpState> cmp_build_states(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                       const arma::vec& w) {
  std::vector<CmpState> states;
  states.reserve(comps.size());
  for (const CmpComp& comp : comps) states.push_back(cmp_build_state(comp, cmp_design_information(comp, idx, w)));
  return states;
}

double cmp_compound_value(const std::vector<CmpComp>& comps, const std::vector<CmpState>& states) {
  double phi = 0.0;
  // Pairs the two lists by position, so states must hold an entry for every component, in the same
  // order.
  for (std::size_t k = 0; k < comps.size(); ++k) phi += comps[k].lambda * states[k].psi;
  return phi;
}
