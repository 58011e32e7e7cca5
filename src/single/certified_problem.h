// The problem as the randomized exchange solver sees it: criterion, candidates
// (read in place) and the facts that choose its update rules, with the few
// operations every part of the solver takes from it.
#ifndef QUILLON_SINGLE_CERTIFIED_PROBLEM_H
#define QUILLON_SINGLE_CERTIFIED_PROBLEM_H

#include <cmath>
#include <limits>

#include "arma.h"
#include "criteria/problem.h"
#include "criteria/sensitivity.h"

namespace certified {

constexpr double kInf = std::numeric_limits<double>::infinity();

inline bool finite_number(double v) { return std::abs(v) <= std::numeric_limits<double>::max(); }

// Fails with "the candidates hold non-finite values".
[[noreturn]] void fail_non_finite();

// The shared problem (matrix_mode 0 or 1) and what the solver derives from it.
struct CertifiedProblem : ::Problem {
  arma::uword N;     // candidates
  bool closed_form;  // D-criterion, vector mode, wb square and nonsingular: exact pairwise steps
  bool deletion;     // the Harman-Pronzato removal bound holds (closed_form without base information)
  // Order -1 with wb square and nonsingular: the criterion h / tr(S K),
  // K = inv(wb' wb), is linear in the information and needs no inverse of S,
  // whose optimum is often singular (where an inverse loses every digit).
  bool linear;
  arma::mat K;       // inv(wb' wb) for the linear criterion, else empty
};

// The problem of valid arguments (checked at the interface), built by
// ::make_problem, and the update rules the criterion allows.
CertifiedProblem make_certified_problem(int p, const arma::mat& wb, bool matrix_mode, const arma::mat& candidates,
                                        const arma::mat& infor0);

// The sensitivity kernel (A, s) of the total information S: the engine's, or
// for the linear criterion A = K and s = h / tr(S K)^2 (the same where S is
// nonsingular, and exact where it is not).
SensitivityKernel kernel_of(const CertifiedProblem& pr, const arma::mat& S);

// The criterion value at the total information S.
double criterion_of_information(const CertifiedProblem& pr, const arma::mat& S);

// Fails unless candidate column c is finite.
void check_column(const CertifiedProblem& pr, arma::uword c);

// M += weight * point information of column c.
void add_point(arma::mat& M, double weight, const CertifiedProblem& pr, arma::uword c);

// The point information of column c.
arma::mat point_matrix(const CertifiedProblem& pr, arma::uword c);

}  // namespace certified

#endif
