// Which candidates the randomized exchange solver still looks at, their
// sensitivities in one pass, the best of them for the working set, and the
// removal of candidates that cannot support a D-optimal design.
#ifndef QUILLON_SINGLE_CANDIDATE_SCREENING_H
#define QUILLON_SINGLE_CANDIDATE_SCREENING_H

#include <cstddef>
#include <vector>

#include "arma.h"
#include "single/certified_problem.h"

namespace certified {

// The candidates that may still receive weight.
struct Alive {
  bool everyone = true;
  std::vector<arma::uword> cols;  // ascending, when not everyone
  arma::uword count(arma::uword N) const { return everyone ? N : static_cast<arma::uword>(cols.size()); }
  arma::uword col(arma::uword i) const { return everyone ? i : cols[i]; }
};

// Sensitivities (q - t) s of the remaining candidates, in the order of
// `alive`, into d (kept between passes, so that no pass allocates or faults in
// a fresh vector of the candidate set's size); returns their maximum.  The
// quadratic forms q come from the shared blocked pass, called on slices of
// the candidate matrix read in place (with an interrupt check per slice); a
// reduced set is gathered slice by slice into a small buffer.  Non-finite
// sensitivities (non-finite candidates) fail.
double alive_sensitivities(const arma::mat& A, double t, double s, const CertifiedProblem& pr, const Alive& alive,
                           arma::vec& d);

// Largest `count` entries of d among the remaining candidates that are not in
// `exclude` (sorted ascending): positions into `alive`, best first.
std::vector<arma::uword> top_candidates(const arma::vec& d, const Alive& alive, const std::vector<arma::uword>& exclude,
                                        std::size_t count);

// What the solver keeps between passes: the remaining candidates, their
// sensitivities at the last pass, whether removals are still allowed, and
// the count and estimated cost of the passes.
struct Screening {
  Alive alive;
  arma::vec d;              // its first `live` entries follow alive
  arma::uword live = 0;
  bool may_delete = false;  // CertifiedProblem::deletion, until a removal proves too bold
  int passes = 0;
  double pass_cost = 0.0;   // of the last pass, in the units of sweep_cost
};

// Candidates that cannot carry weight in any D-optimal design go for good
// (Harman and Pronzato 2007): those with d_i + m < m (1 + e/2 - sqrt(e (4 + e -
// 4/m)) / 2), e = max_d > 0, the largest sensitivity of a design with support
// `col` (the points of positive weight w), which stays.  Worth a smaller set
// when, from all candidates, at most a quarter remain, or, from a smaller
// set, more than an eighth go; the sensitivities of the rest move to the
// front of the screening's `d`, in place.  Valid for the D-criterion in
// vector mode with wb square and no base information (CertifiedProblem::deletion).
void remove_hopeless_candidates(const CertifiedProblem& pr, double max_d, const std::vector<arma::uword>& col,
                                const std::vector<double>& w, Screening& screening);

// The outcome of one pass at a design.
struct PassResult {
  bool usable;       // the sensitivity kernel is finite (else max_d is infinite)
  bool certifiable;  // the combinations of interest are estimable at the design
  double value;      // criterion value
  double max_d;      // largest sensitivity
  double bound;      // efficiency bound (0 where the design cannot be certified)
};

// One pass at the design with information `information` (without infor0)
// and total information `total`: the sensitivities of the remaining
// candidates into screening.d, their maximum and the bound.  When the bound
// reaches `target` over a reduced set, the removed candidates (which are in no
// optimal design, so the bound already holds) are passed over too, so that the
// reported bound covers every candidate; if it then falls short, every
// candidate is back and removals stop.
PassResult full_pass(const CertifiedProblem& pr, const arma::mat& information, const arma::mat& total, double target,
                     Screening& screening);

// The `count` remaining candidates of largest sensitivity that are not in
// `support`: candidate columns, best first.
std::vector<arma::uword> best_new_candidates(const Screening& screening, std::vector<arma::uword> support,
                                             std::size_t count);

}  // namespace certified

#endif
