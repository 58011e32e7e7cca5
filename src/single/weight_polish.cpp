/*
 * Passes the working set to the line-search weight optimiser and keeps the result unless the
 * criterion gets worse. The design is overwritten before the two values are compared, so the old
 * columns and weights are held back to restore it.
 */
#include "single/weight_polish.h"

#include <algorithm>
#include <vector>

#include "single/reduce_support.h"

namespace certified {

void polish_weights(WorkingDesign& design, const CertifiedProblem& pr, std::size_t limit) {
  if (pr.linear) return;
  // Too many points already carry weight: no polish, and no sensitivities
  // needed to tell.
  const auto weighted = std::count_if(design.w.begin(), design.w.end(), [](double v) { return v > 0; });
  if (static_cast<std::size_t>(weighted) > limit) return;
  double before;
  // This call also fills `before` with the criterion value of the present design.
  const arma::vec dw = design.sensitivities(before);
  std::vector<int> numbers;
  std::vector<double> sw;
  for (std::size_t i = 0; i < design.col.size(); ++i)
    if (design.w[i] > 0 || dw[i] > 0) {
      // Converts to 1-based candidate numbers; the results are converted back below.
      numbers.push_back(static_cast<int>(design.col[i]) + 1);
      sw.push_back(design.w[i]);
    }
  if (numbers.size() < 2 || numbers.size() > limit) return;
  const Support s = reduce_support(pr, numbers, arma::vec(sw), 1, 0.0, WeightVariant::line_search);
  std::vector<arma::uword> cols;
  std::vector<double> weights;
  for (std::size_t i = 0; i < s.index.size(); ++i) {
    cols.push_back(static_cast<arma::uword>(s.index[i]) - 1u);
    // reduce_support keeps vanished weights at about 1e-12: they are zero here.
    weights.push_back(s.weight[i] > 2e-12 ? s.weight[i] : 0.0);
  }
  std::vector<arma::uword> old_col = design.col;
  std::vector<double> old_w = design.w;
  design.set(cols, weights);
  design.drop_zero_weights();
  const double after = criterion_of_information(pr, design.total());
  // The negated test also rejects a NaN result. If the old value was not finite, the new design
  // stays.
  if (!(after <= before) && finite_number(before)) design.set(old_col, old_w);
}

}  // namespace certified
