// A certified single-criterion solver for large candidate sets: randomized
// exchanges on a small working set between full sensitivity passes, removal of
// candidates that cannot support an optimal design (D-criterion), and a final
// Newton polish of the weights, until the equivalence-theorem efficiency bound
// reaches a target.
//
// The solver's parts, one file each: its view of the problem
// (certified_problem), the start (randomized_start), the design on the working
// set and its exchanges (working_design), the passes over the candidates and
// the removals (candidate_screening), the generator that orders the exchanges
// (random_generator); this driver ties them together.  Its arguments are
// checked at the interface (interface/argument_checks).
#ifndef QUILLON_SINGLE_RANDOMIZED_EXCHANGE_H
#define QUILLON_SINGLE_RANDOMIZED_EXCHANGE_H

#include <cstdint>
#include <vector>

#include "common/support.h"
#include "arma.h"

struct CertifiedSettings {
  double efficiency;   // target of the efficiency lower bound, in (0, 1)
  int max_iter;        // at most this many full sensitivity passes drive the loop
  bool verbose;        // one trace line per iteration
  std::uint64_t seed;  // seed of the private generator that orders the exchanges
};

// The design (support by ascending candidate number, weights summing to 1) and
// its certificate.
struct CertifiedDesign : Support {
  double value;            // criterion value of the design
  double max_d;            // largest sensitivity over all candidates
  double efficiency;       // lower bound on the efficiency from max_d
  int iter;
  int passes;              // passes over the candidate set (sensitivities of all remaining candidates)
  bool converged;          // efficiency >= the target
};

// Runs the solver on arguments that passed check_certified_arguments.  An
// empty init_idx lets the solver choose a start.
CertifiedDesign randomized_exchange(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                    const arma::mat& infor0, const std::vector<int>& init_idx,
                                    const CertifiedSettings& settings);

#endif
