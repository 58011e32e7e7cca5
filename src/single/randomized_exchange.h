// A certified single-criterion solver for large candidate sets: randomized
// exchanges on a small working set between full sensitivity passes, removal of
// candidates that cannot support an optimal design (D-criterion), and a final
// Newton polish of the weights, until the equivalence-theorem efficiency bound
// reaches a target.
#ifndef QUILLON_SINGLE_RANDOMIZED_EXCHANGE_H
#define QUILLON_SINGLE_RANDOMIZED_EXCHANGE_H

#include <cstdint>
#include <vector>

#include "quillon_arma.h"

struct CertifiedSettings {
  double efficiency;   // target of the efficiency lower bound, in (0, 1)
  int max_iter;        // at most this many full sensitivity passes drive the loop
  bool verbose;        // one trace line per iteration
  std::uint64_t seed;  // seed of the private generator that orders the exchanges
};

struct CertifiedDesign {
  std::vector<int> index;  // 1-based, ascending
  arma::vec weight;        // sums to 1
  double value;            // criterion value of the design
  double max_d;            // largest sensitivity over all candidates
  double efficiency;       // lower bound on the efficiency from max_d
  int iter;
  int passes;              // passes over the candidate set (sensitivities of all remaining candidates)
  bool converged;          // efficiency >= the target
};

// Efficiency lower bound from the largest sensitivity: h / (h + max_d) for
// p = 0 and value / (value + max_d) otherwise; 1 when max_d <= 0, 0 when it
// cannot be formed.
double efficiency_bound(int p, double value, double max_d, double h);

// Validates every argument (clear errors) and runs the solver.  An empty
// init_idx lets the solver choose a start.
CertifiedDesign randomized_exchange(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                    const arma::mat& infor0, const std::vector<int>& init_idx,
                                    const CertifiedSettings& settings);

#endif
