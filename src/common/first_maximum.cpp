/*
 * A forward scan finds the position, and the value is then read from it.
 */
#include "common/first_maximum.h"

#include <limits>
#include <stdexcept>

FirstMaximum first_maximum(const arma::vec& d) {
  if (d.n_elem == 0) throw std::logic_error("index_max(): object has no elements");
  FirstMaximum best{0, d[0]};
  // Starting from d[0] instead would let a leading NaN block every later entry.
  double running = -std::numeric_limits<double>::infinity();
  for (arma::uword j = 0; j < d.n_elem; ++j) {
    if (d[j] > running) {
      running = d[j];
      best.position = j;
    }
  }
  best.value = d[best.position];
  return best;
}
