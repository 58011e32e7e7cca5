// Folding repeated candidates of a support; used by both exchange loops.
#ifndef QUILLON_COMMON_MERGE_SUPPORT_POINTS_H
#define QUILLON_COMMON_MERGE_SUPPORT_POINTS_H

#include <vector>

#include "common/support.h"
#include "arma.h"

// Keeps the first occurrence of every candidate number, in order, and adds the
// weights of its repeats to it.  Fewer weights than support points fail with
// "Mat::operator(): index out of bounds".
Support merge_support_points(const std::vector<int>& support, const arma::vec& weights);

#endif
