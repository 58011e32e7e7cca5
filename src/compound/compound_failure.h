// The compound engine's own failures: every message starts with "compound: ".
#ifndef QUILLON_COMPOUND_COMPOUND_FAILURE_H
#define QUILLON_COMPOUND_COMPOUND_FAILURE_H

#include <cstddef>
#include <stdexcept>

// All of them report unusable input (component data, design or arguments),
// so they share one exception type.
[[noreturn]] inline void cmp_fail(const char* message) { throw std::invalid_argument(message); }

// The routines that differentiate or optimise need a candidate set and a point
// information table, which only a component can supply.
inline void cmp_require_components(std::size_t n_components) {
  if (n_components == 0) cmp_fail("compound: at least one component is required.");
}

#endif
