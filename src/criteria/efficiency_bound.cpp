/*
 * Turns the largest sensitivity into an efficiency bound: base 2 and max_d 0.5 give 2 / 2.5 = 0.8.
 */
#include "criteria/efficiency_bound.h"

#include <cmath>
#include <limits>

double efficiency_bound(int p, double value, double max_d, double h) {
  // NaN fails this comparison too, so it counts as non-finite.
  const auto finite = [](double v) { return std::abs(v) <= std::numeric_limits<double>::max(); };
  const double base = p == 0 ? h : value;
  if (!finite(max_d) || !finite(base) || !(base > 0)) return 0.0;
  if (max_d <= 0) return 1.0;
  return base / (base + max_d);
}
