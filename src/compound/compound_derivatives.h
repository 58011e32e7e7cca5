// First and second derivatives of the compound criterion.
#ifndef QUILLON_COMPOUND_COMPOUND_DERIVATIVES_H
#define QUILLON_COMPOUND_COMPOUND_DERIVATIVES_H

#include <vector>

#include "compound/compound_components.h"
#include "compound/compound_state.h"
#include "arma.h"

// Per component (outer), per support point (inner): m x m matrices.
using CmpMatrixTable = std::vector<std::vector<arma::mat>>;

// d_j = sum_k [tr(G_k P_kj) - tr(G_k Mdesign_k)], the derivative of Phi when the
// design moves towards candidate j (infor0 fixed); positive means better.
// Needs at least one component (the candidate count is component 0's).
// Matrix mode uses each stored column as it is and needs exactly m*m rows,
// else the "matrix multiplication" size error.
arma::vec cmp_sensitivity(const std::vector<CmpComp>& comps, const std::vector<CmpState>& states);

struct CmpBestCandidate {
  int index;  // 1-based; the first of equal maxima, NaN never wins
  double max_d;
};

// "index_max(): object has no elements" for an empty candidate set.
CmpBestCandidate cmp_max_sensitivity(const std::vector<CmpComp>& comps, const std::vector<CmpState>& states);

// Point information of every support point for every component.
CmpMatrixTable cmp_support_information(const std::vector<CmpComp>& comps, const std::vector<int>& idx);

// D_ki = P_ki - P_k,n-1: how component k's information changes when weight
// moves from the last support point to point i (none for an empty support).
CmpMatrixTable cmp_difference_matrices(const CmpMatrixTable& P);

// Per component: the m x n matrix of the support's candidate columns (the
// regressors) in vector mode, an empty matrix in matrix mode.  Numbers are
// checked as cmp_support_information checks them.
using CmpRegressorTable = std::vector<arma::mat>;
CmpRegressorTable cmp_support_regressors(const std::vector<CmpComp>& comps, const std::vector<int>& idx);

struct CmpGradientHessian {
  arma::vec gradient;  // n - 1
  arma::mat hessian;   // (n - 1) x (n - 1), symmetric
};

// Gradient and Hessian of Phi with respect to the first n - 1 weights (the last
// weight being 1 minus their sum), at the design the states describe.  With
// the support's regressors F (cmp_support_regressors), a vector-mode component's
// traces come from the n x n matrices F' S F and F' Minv F instead of products
// of m x m matrices per point and pair of points: the same values, at a cost of
// n^2 m instead of n m^3 + n^2 m^2.
CmpGradientHessian cmp_gradient_hessian(const std::vector<CmpComp>& comps,
                                             const std::vector<CmpState>& states, const CmpMatrixTable& D,
                                             const CmpRegressorTable* F = nullptr);

#endif
