// The design problem every engine solves: a criterion (order p, combinations of
// interest wb), the candidates in their layout, and a base information.  Each
// engine's own view extends this one type (the randomized exchange solver's
// update rules, single/certified_problem.h; the exact design's runs,
// exact/exact_problem.h; a compound component with its weight and the matrices
// it holds, compound/compound_components.h) or refers to it (the weights of a
// fixed support, single/newton_weights.h).
//
// Vector mode: column j of the candidate matrix is the regressor vector f_j and
// its point information is f_j f_j'.  Matrix mode: column j stores an m x m
// matrix P column by column and its point information is (P + P') / 2.
#ifndef QUILLON_CRITERIA_PROBLEM_H
#define QUILLON_CRITERIA_PROBLEM_H

#include "arma.h"

// The matrices are the caller's, read in place; they must outlive the problem.
struct Problem {
  int p;                        // criterion order: 0 = D, 1 = A (also I and c), others phi_p
  const arma::mat* wb;          // h x m combinations of interest
  int matrix_mode;              // 0: columns are regressor vectors; otherwise stored m x m matrices
  const arma::mat* candidates;  // one column per candidate
  const arma::mat* infor0;      // base information (m x m for valid arguments)
  int m;                        // parameter dimension: parameter_dimension(candidates, matrix_mode)
  int h;                        // combinations of interest: the rows of wb
};

// Parameter dimension: the row count in vector mode; in matrix mode the nearest
// integer to the square root of the row count, halves away from zero, so that
// columns holding m*m entries give m even when a few entries are missing or
// extra.  The one place it is computed.
int parameter_dimension(const arma::mat& candidates, int matrix_mode);

// The problem of these arguments, as they are (checked, where they need to be,
// by the caller).
Problem make_problem(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                     const arma::mat& infor0);

#endif
