#include "compound/compound_derivatives.h"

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
      d = candidate_quadratic_forms(s.G, *comps[k].candidates, comps[k].matrix_mode != 0);
    } else {
      d += candidate_quadratic_forms(s.G, *comps[k].candidates, comps[k].matrix_mode != 0);
    }
    t += arma::accu(s.G % s.Mdesign.t());  // tr(G Mdesign) without the product
  }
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
      P[k].push_back(cmp_point_information(comps[k], candidate_column(number, comps[k].candidates->n_cols)));
    }
  }
  return P;
}

CmpRegressorTable cmp_support_regressors(const std::vector<CmpComp>& comps, const std::vector<int>& idx) {
  CmpRegressorTable F(comps.size());
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const CmpComp& comp = comps[k];
    if (comp.matrix_mode != 0) continue;
    F[k].set_size(comp.candidates->n_rows, static_cast<arma::uword>(idx.size()));
    for (std::size_t i = 0; i < idx.size(); ++i)
      F[k].col(static_cast<arma::uword>(i)) = comp.candidates->col(candidate_column(idx[i], comp.candidates->n_cols));
  }
  return F;
}

CmpMatrixTable cmp_difference_matrices(const CmpMatrixTable& P) {
  CmpMatrixTable D(P.size());
  for (std::size_t k = 0; k < P.size(); ++k) {
    const std::size_t n = P[k].size();
    if (n == 0) continue;
    D[k].reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) D[k].push_back(P[k][i] - P[k][n - 1]);
  }
  return D;
}

namespace {

// F' K F entry by entry: every entry is computed the same way wherever it
// lies, so equal support points give exactly equal entries.
arma::mat gram(const arma::mat& F, const arma::mat& K) {
  const arma::uword m = F.n_rows, n = F.n_cols;
  arma::mat KF(m, n);
  for (arma::uword b = 0; b < n; ++b) {
    double* y = KF.colptr(b);
    const double* f = F.colptr(b);
    for (arma::uword r = 0; r < m; ++r) y[r] = 0.0;
    for (arma::uword c = 0; c < m; ++c) {
      const double* k = K.colptr(c);
      for (arma::uword r = 0; r < m; ++r) y[r] += k[r] * f[c];
    }
  }
  arma::mat P(n, n);
  for (arma::uword b = 0; b < n; ++b) {
    const double* y = KF.colptr(b);
    for (arma::uword a = 0; a < n; ++a) {
      const double* f = F.colptr(a);
      double s = 0.0;
      for (arma::uword r = 0; r < m; ++r) s += f[r] * y[r];
      P.at(a, b) = s;
    }
  }
  return P;
}

}  // namespace

CmpGradientHessian cmp_gradient_hessian(const std::vector<CmpComp>& comps,
                                             const std::vector<CmpState>& states, const CmpMatrixTable& D,
                                             const CmpRegressorTable* F) {
  const arma::uword H = D.empty() ? 0 : static_cast<arma::uword>(D.front().size());
  CmpGradientHessian out{arma::vec(H, arma::fill::zeros), arma::mat(H, H, arma::fill::zeros)};
  std::vector<arma::mat> R(H), Q(H), Qt(H);
  arma::vec c(H);
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const CmpComp& comp = comps[k];
    const CmpState& s = states[k];
    if (comp.h == 0) continue;  // its efficiency does not move with the design
    const bool d_kind = comp.p == 0;
    const double h = static_cast<double>(comp.h);
    const double slope = comp.lambda * s.scale;
    const std::vector<arma::mat>& Dk = D[k];
    const double u = d_kind ? s.psi / h : 2.0 * s.psi * s.psi / h;

    if (F != nullptr && k < F->size() && (*F)[k].n_cols == H + 1 && H > 0) {
      // Vector mode: D_i = f_i f_i' - f_n f_n' (n the last point), so with
      // PS = F' S F and PM = F' Minv F every trace is a sum of four products:
      // tr(S D_i) = PS_ii - PS_nn, tr(Minv D_j S D_i) = sum s_a s_b PS_ba PM_ab
      // and tr(S D_j S D_i) = sum s_a s_b PS_ab PS_ba over a in {j, n},
      // b in {i, n}, s = +1 at j and i, -1 at n.
      const arma::mat PS = gram((*F)[k], s.S);
      const arma::mat PM = gram((*F)[k], s.Minv);
      const arma::uword n = H;
      for (arma::uword i = 0; i < H; ++i) {
        c[i] = PS.at(i, i) - PS.at(n, n);
        out.gradient[i] += slope * c[i];
      }
      for (arma::uword j = 0; j < H; ++j) {
        for (arma::uword i = 0; i <= j; ++i) {
          const double o = PS.at(i, j) * PM.at(j, i) - PS.at(n, j) * PM.at(j, n) - PS.at(i, n) * PM.at(n, i) +
                           PS.at(n, n) * PM.at(n, n);
          double e;
          if (d_kind) {
            const double q = PS.at(j, i) * PS.at(i, j) - PS.at(j, n) * PS.at(n, j) - PS.at(n, i) * PS.at(i, n) +
                             PS.at(n, n) * PS.at(n, n);
            e = (c[j] * c[i] / h - 2.0 * o + q) * u;
          } else {
            e = (s.psi / h * c[j] * c[i] - o) * u;
          }
          out.hessian.at(j, i) += comp.lambda * e;
          if (i != j) out.hessian.at(i, j) += comp.lambda * e;
        }
      }
      continue;
    }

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

    for (arma::uword j = 0; j < H; ++j) {
      for (arma::uword i = 0; i <= j; ++i) {
        const double o = arma::dot(R[j], Dk[i]);  // tr(Minv D_j S D_i)
        const double e = d_kind ? (c[j] * c[i] / h - 2.0 * o + arma::dot(Q[j], Qt[i])) * u
                                : (s.psi / h * c[j] * c[i] - o) * u;
        out.hessian.at(j, i) += comp.lambda * e;
        if (i != j) out.hessian.at(i, j) += comp.lambda * e;
      }
    }
  }
  return out;
}
