/*
 * Sorts positions rather than the design itself, so candidate numbers and weights move together
 * and the input stays unchanged.
 */
#include "common/support.h"

#include <algorithm>
#include <numeric>

Support sorted_by_candidate(const Support& design) {
  std::vector<std::size_t> order(design.index.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  // The sort is not stable: equal candidate numbers may come out in either order.
  std::sort(order.begin(), order.end(), [&design](std::size_t a, std::size_t b) { return design.index[a] < design.index[b]; });
  Support out;
  out.index.reserve(order.size());
  out.weight.set_size(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.index.push_back(design.index[order[i]]);
    out.weight[i] = design.weight[order[i]];
  }
  return out;
}
