// The working state of every component for one design, and the compound value.
#ifndef QUILLON_COMPOUND_COMPOUND_STATE_H
#define QUILLON_COMPOUND_COMPOUND_STATE_H

#include <vector>

#include "compound/compound_components.h"
#include "arma.h"

// One component at one design.  psi is the component's efficiency (larger is
// better); G is the derivative of lambda * psi with respect to the information
// matrix, so the compound sensitivity is a sum of traces with the G's.
struct CmpState {
  arma::mat M;        // m x m total information: infor0 + Mdesign
  arma::mat Minv;     // cmp_safe_inverse(M)
  arma::mat B;        // h x m: wb * Minv
  arma::mat C;        // h x h: B * wb', covariance of the linear combinations
  arma::mat Cinv;     // D: cmp_safe_inverse(C); A: identity
  arma::mat S;        // m x m: B' * Cinv * B
  arma::mat G;        // m x m: (scale * lambda) * S
  arma::mat Mdesign;  // m x m: the design's own information
  double psi;
  double scale;       // d psi = scale * tr(S dM) to first order
  bool valid;         // false when psi is a fallback value
};

// Information of candidate column j (0-based) for the component: x x' in
// vector mode; in matrix mode the column's first min(rows, m*m) entries
// filled column by column into an m x m matrix (zero-padded), symmetrised.
// j outside the candidate set fails with "Mat::col(): index out of bounds".
arma::mat cmp_point_information(const CmpComp& comp, arma::uword j);

// sum_i w[i] * point information of candidate idx[i] (1-based), weights used as
// given.  Position by position: a bad number fails with "Mat::col(): index out
// of bounds", a missing weight with "Mat::operator(): index out of bounds".
arma::mat cmp_design_information(const CmpComp& comp, const std::vector<int>& idx, const arma::vec& w);

// The state of a component whose design information is Mdesign.  A total
// information with a NaN or infinite entry fails with a "compound: " message:
// no inverse of it means anything, and the identity fallback would pass it off
// as a plausible design.
CmpState cmp_build_state(const CmpComp& comp, const arma::mat& Mdesign);

std::vector<CmpState> cmp_build_states(const std::vector<CmpComp>& comps, const std::vector<int>& idx,
                                       const arma::vec& w);

// Phi = sum_k lambda_k psi_k in component order (0 without components).
double cmp_compound_value(const std::vector<CmpComp>& comps, const std::vector<CmpState>& states);

#endif
