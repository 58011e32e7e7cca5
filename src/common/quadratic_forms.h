// The per-candidate pass shared by both engines' sensitivities.
#ifndef QUILLON_COMMON_QUADRATIC_FORMS_H
#define QUILLON_COMMON_QUADRATIC_FORMS_H

#include "arma.h"

// For every candidate column x_j of X: x_j' A x_j in vector mode, and the
// inner product of vec(A) with the stored column in matrix mode.
//
// X may hold millions of columns, so it is read in place, block by block, and
// no temporary of the candidate set's size is formed besides the result.
// Size errors name the operation "matrix multiplication": A's size against X's
// in vector mode, 1 x (m*m) against X's in matrix mode.
//
// In vector mode a large pass goes through the factored form of A below (cost
// N m r for a kernel of rank r instead of N m^2); small passes, and kernels
// with a non-finite entry, use A directly.  Both modes run on the threads of
// common/threads.h; the values do not depend on their number.
arma::vec candidate_quadratic_forms(const arma::mat& A, const arma::mat& X, bool matrix_mode);

// The same values v_j, written as (v_j - shift) * scale to q[0], ..., q[N - 1]
// (N = X's column count) for a caller that owns the result's memory; the same
// errors, raised before q is written.
void candidate_quadratic_forms_into(const arma::mat& A, const arma::mat& X, bool matrix_mode, double* q,
                                    double shift = 0.0, double scale = 1.0);

// A symmetric m x m matrix as a signed sum of squares, sym(A) = sum_i sign_i w_i w_i'
// (from its eigendecomposition, sign_i = +-1, |eigenvalues| at rounding level
// of the largest left out).  The w_i' are the first `rank` rows of Wt, stored
// with zero rows up to padded_rank(rank) (common/form_kernels.h).
//
// When the kept eigenvalues all have one sign and there are enough of them,
// the same squares also come as the rows of one upper-trapezoidal T (from the
// QR decomposition of the w_i': T'T = +-sym(A)), packed for the triangular
// pass, which costs about half the multiply-adds of the eigenvector pass (and
// is the faster one from rank 14).
struct SymmetricFactor {
  arma::mat Wt;     // padded x m
  arma::vec sign;   // padded; +1, -1, or 0 on padding rows
  arma::uword rank = 0;
  double uniform_sign = 0.0;  // +1 or -1 when T is set, 0 otherwise
  arma::vec packed;           // T packed by pack_triangular() (common/form_kernels.h)
};

// False when A has a non-finite entry or the eigendecomposition fails.
bool factor_symmetric(const arma::mat& A, SymmetricFactor& factor);

// q_j = x_j' sym(A) x_j for every column of X (m x N, m = A's size) from the
// factor of A: the vector-mode pass for a kernel that serves several passes.
// A column whose value comes out non-finite (a non-finite or huge candidate)
// is recomputed from A directly, so such candidates give what x_j' A x_j gives.
// The values are written as (v_j - shift) * scale.
void factored_quadratic_forms(const SymmetricFactor& factor, const arma::mat& A, const arma::mat& X, double* q,
                              double shift = 0.0, double scale = 1.0);

#endif
