// Where the randomized exchange solver starts when the caller gives no support.
#ifndef QUILLON_SINGLE_RANDOMIZED_START_H
#define QUILLON_SINGLE_RANDOMIZED_START_H

#include <vector>

#include "arma.h"
#include "single/certified_problem.h"

namespace certified {

// In vector mode the candidates with the smallest and largest value of every
// regressor (one read of the candidate set, the first of equal values
// winning); then, in both modes, while the total information is singular, the
// candidate with the largest component outside its range (one pass each).
// Candidate columns (0-based), ascending; `passes` counts the passes made.
std::vector<arma::uword> starting_support(const CertifiedProblem& pr, int& passes);

// The start: the caller's candidate numbers (1-based, valid) as ascending
// distinct columns, or starting_support when there are none.
std::vector<arma::uword> start_columns(const CertifiedProblem& pr, const std::vector<int>& init_idx, int& passes);

}  // namespace certified

#endif
