// The per-candidate pass shared by both engines' sensitivities.
#ifndef QUILLON_QUADRATIC_FORMS_H
#define QUILLON_QUADRATIC_FORMS_H

#include "quillon_arma.h"

// For every candidate column x_j of X: x_j' A x_j in vector mode, and the
// inner product of vec(A) with the stored column in matrix mode.
//
// X may hold millions of columns, so it is read in place, block by block, and
// no temporary of the candidate set's size is formed besides the result.
// Size errors name the operation "matrix multiplication": A's size against X's
// in vector mode, 1 x (m*m) against X's in matrix mode.
arma::vec candidate_quadratic_forms(const arma::mat& A, const arma::mat& X, bool matrix_mode);

#endif
