// A design as the solvers hand it around and return it: support points (1-based
// candidate numbers) with their weights, and the one ordering of a finished
// design, by candidate number.
#ifndef QUILLON_COMMON_SUPPORT_H
#define QUILLON_COMMON_SUPPORT_H

#include <vector>

#include "arma.h"

struct Support {
  std::vector<int> index;  // 1-based candidate numbers
  arma::vec weight;        // aligned with index
};

// The support points in ascending candidate number, each keeping its weight.
// Every solver returns its design in this order.
Support sorted_by_candidate(const Support& design);

#endif
