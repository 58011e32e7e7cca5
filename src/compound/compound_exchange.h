// The compound exchange loop.
#ifndef QUILLON_COMPOUND_COMPOUND_EXCHANGE_H
#define QUILLON_COMPOUND_COMPOUND_EXCHANGE_H

#include <vector>

#include "arma.h"
#include "common/support.h"
#include "compound/compound_components.h"

// The design (by ascending candidate number) and how the loop ended.
struct CmpDesign : Support {
  double sensitivity;
  int iter;
  double value;
  arma::vec psi;
};

// From init_idx (every point weighted 1/n), alternately optimises the weights
// (compound_reduce_support, then merging repeated candidates) and adds the
// candidate of largest sensitivity with weight 0.001, until the largest
// sensitivity is at most tol, iter reaches max_iter, or re-optimising a
// support that already holds the best candidate no longer lowers the largest
// sensitivity.  With verbose, one trace line per step on the host console.
// The design comes back sorted by candidate number.
CmpDesign compound_exchange(const std::vector<CmpComp>& comps, const std::vector<int>& init_idx, int min_support,
                            int max_iter, double tol, bool verbose);

#endif
