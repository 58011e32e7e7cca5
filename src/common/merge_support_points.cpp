/*
 * One pass with a hash map from candidate number to output slot folds repeats.
 */
#include "common/merge_support_points.h"

#include <stdexcept>
#include <unordered_map>

Support merge_support_points(const std::vector<int>& support, const arma::vec& weights) {
  std::unordered_map<int, std::size_t> position;
  std::vector<double> merged;
  Support out;
  for (std::size_t i = 0; i < support.size(); ++i) {
    // Checked point by point, so surplus weights are ignored.
    if (i >= weights.n_elem) throw std::out_of_range("Mat::operator(): index out of bounds");
    const auto found = position.find(support[i]);
    if (found == position.end()) {
      position.emplace(support[i], out.index.size());
      out.index.push_back(support[i]);
      merged.push_back(weights[i]);
    } else {
      // Support 7, 3, 7 with weights 0.2, 0.5, 0.3 gives 7, 3 with 0.5, 0.5.
      merged[found->second] += weights[i];
    }
  }
  out.weight = arma::vec(merged);
  return out;
}
