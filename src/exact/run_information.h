// The information of an exact design and the quantities every exchange step
// reads from it: its inverse and the loss.
#ifndef QUILLON_EXACT_RUN_INFORMATION_H
#define QUILLON_EXACT_RUN_INFORMATION_H

#include "exact/exact_problem.h"

// The state of one design: M = runs * base + sum of count * point information,
// its inverse, and the loss of the criterion in unnormalised form
// (ln det(wb M^-1 wb') / h for D, (tr (wb M^-1 wb')^p / h)^(1/p) otherwise).
// A singular M is inverted with a small ridge added (ridge > 0), which keeps the
// exchange formulas valid and makes designs that complete the span win.
struct RunInformation {
  arma::mat M;
  arma::mat Minv;
  double ridge = 0.0;
  double loss = 0.0;
};

// Point information of candidate j (vector mode: f f'; matrix mode: the stored
// matrix, symmetrised).
arma::mat candidate_information(const ExactProblem& problem, arma::uword j);

// The state of a design from scratch.
RunInformation run_information(const ExactProblem& problem, const RunCounts& design);

// The loss of an information matrix's inverse (see RunInformation).
double loss_of_inverse(const ExactProblem& problem, const arma::mat& Minv);

// The inverse of an information matrix M (symmetric), with the ridge when M is
// singular; returns the largest ridge added (0 when none).
double invert_information(const ExactProblem& problem, const arma::mat& M, arma::mat& Minv);

// The loss of an information matrix, inverted as above.
double loss_of_information(const ExactProblem& problem, const arma::mat& M);

#endif
