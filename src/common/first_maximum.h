// The first largest entry of a sensitivity vector.
#ifndef QUILLON_COMMON_FIRST_MAXIMUM_H
#define QUILLON_COMMON_FIRST_MAXIMUM_H

#include "arma.h"

struct FirstMaximum {
  arma::uword position;  // 0-based
  double value;
};

// Scans from -Inf with a strict greater-than: ties keep the earliest entry and
// NaN entries never win (position 0 when nothing beats -Inf).  An empty vector
// fails with "index_max(): object has no elements".
FirstMaximum first_maximum(const arma::vec& d);

#endif
