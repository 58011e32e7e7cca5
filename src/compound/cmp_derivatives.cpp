/*
 * Computes the derivatives of a weighted compound criterion: the sensitivity at every candidate
 * with its maximum, and the gradient and Hessian in the free support weights. For the latter, the
 * information matrices of the support points pass from cmp_support_information through
 * cmp_difference_matrices into cmp_gradient_hessian. Components, states and matrix tables are
 * parallel, all indexed by component k.
 */
#include "compound/cmp_derivatives.h"

#include "common/first_maximum.h"
#include "common/linalg_errors.h"
#include "common/quadratic_forms.h"

arma::vec cmp_sensitivity(const std::vector<CmpComp>& comps, const std::vector<CmpState>& states) {
  // One pass over the candidates per component, read in place; the first
  // component's forms become d itself.
  arma::vec d;
  double t = 0.0;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const CmpState& s = states[k];
    if (k == 0) {
      d = candidate_quadratic_forms(s.G, comps[k].candidates, comps[k].matrix_mode != 0);
    } else {
      d += candidate_quadratic_forms(s.G, comps[k].candidates, comps[k].matrix_mode != 0);
    }
    t += arma::accu(s.G % s.Mdesign.t());  // tr(G Mdesign) without the product
  }
  // Each component's trace is the same for all candidates, so the shifts are summed and subtracted
  // once.
  d -= t;
  return d;
}

CmpBestCandidate cmp_max_sensitivity(const std::vector<CmpComp>& comps, const std::vector<CmpState>& states) {
  const FirstMaximum best = first_maximum(cmp_sensitivity(comps, states));
  return {static_cast<int>(best.position + 1), best.value};
}

CmpMatrixTable cmp_support_information(const std::vector<CmpComp>& comps, const std::vector<int>& idx) {
  CmpMatrixTable P(comps.size());
  for (std::size_t k = 0; k < comps.size(); ++k) {
    P[k].reserve(idx.size());
    for (const int number : idx) {
      P[k].push_back(cmp_point_information(comps[k], candidate_column(number, comps[k].candidates.n_cols)));
    }
  }
  return P;
}

CmpMatrixTable cmp_difference_matrices(const CmpMatrixTable& P) {
  CmpMatrixTable D(P.size());
  for (std::size_t k = 0; k < P.size(); ++k) {
    const std::size_t n = P[k].size();
    if (n == 0) continue;
    D[k].reserve(n - 1);
    // The last point's weight absorbs any change in the others, so direction i is P_i - P_last:
    // three points give two matrices, a single point none.
    for (std::size_t i = 0; i + 1 < n; ++i) D[k].push_back(P[k][i] - P[k][n - 1]);
  }
  return D;
}

CmpGradientHessianParts cmp_gradient_hessian(const std::vector<CmpComp>& comps,
                                             const std::vector<CmpState>& states, const CmpMatrixTable& D) {
  // The size comes from the first component, so every other D[k] must hold at least H matrices.
  const arma::uword H = D.empty() ? 0 : static_cast<arma::uword>(D.front().size());
  CmpGradientHessianParts out{arma::vec(H, arma::fill::zeros), arma::mat(H, H, arma::fill::zeros)};
  std::vector<arma::mat> R(H), Q(H), Qt(H);
  arma::vec c(H);
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const CmpComp& comp = comps[k];
    const CmpState& s = states[k];
    // Skipping also keeps a zero h out of the divisions below.
    if (comp.h == 0) continue;  // its efficiency does not move with the design
    const bool d_kind = comp.p == 0;
    const double h = static_cast<double>(comp.h);
    const double slope = comp.lambda * s.scale;
    const std::vector<arma::mat>& Dk = D[k];

    // Per point: T_i = S D_i, c_i = tr(T_i), R_i = T_i Minv and (D) Q_i = Cinv B D_i B';
    // every Hessian entry is then a sum over element-wise products.
    for (arma::uword i = 0; i < H; ++i) {
      const arma::mat T = s.S * Dk[i];
      c[i] = arma::trace(T);
      R[i] = T * s.Minv;
      if (d_kind) {
        Q[i] = s.Cinv * (s.B * Dk[i] * s.B.t());
        Qt[i] = Q[i].t();
      }
      out.gradient[i] += slope * c[i];
    }

    const double u = d_kind ? s.psi / h : 2.0 * s.psi * s.psi / h;
    for (arma::uword j = 0; j < H; ++j) {
      for (arma::uword i = 0; i <= j; ++i) {
        // Relies on S, Minv and D_j being symmetric, which makes R_j' equal to Minv D_j S.
        const double o = arma::dot(R[j], Dk[i]);  // tr(Minv D_j S D_i)
        // Pairing Q_j with the transpose of Q_i gives tr(Q_j Q_i) without forming the product.
        const double e = d_kind ? (c[j] * c[i] / h - 2.0 * o + arma::dot(Q[j], Qt[i])) * u
                                : (s.psi / h * c[j] * c[i] - o) * u;
        out.hessian.at(j, i) += comp.lambda * e;
        // Only i <= j is computed and then mirrored; the diagonal must not be added twice.
        if (i != j) out.hessian.at(i, j) += comp.lambda * e;
      }
    }
  }
  return out;
}
