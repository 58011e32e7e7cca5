/*
 * Raises a square matrix to an integer power by repeated squaring, inverting first when the
 * exponent is negative.
 */
#include "criteria/matrix_power.h"

#include "criteria/regularized_inverse.h"

arma::mat matrix_power(const arma::mat& V, long long k) {
  if (k == 0) return arma::eye(V.n_rows, V.n_rows);
  arma::mat base = k > 0 ? V : regularized_inverse(V);
  // |k| without overflow for the most negative 64-bit value.
  unsigned long long e = k > 0 ? static_cast<unsigned long long>(k) : 0ull - static_cast<unsigned long long>(k);
  arma::mat result;
  bool started = false;
  // For k = 5 (binary 101), result starts as V, base is squared to V^2 and V^4, and result becomes
  // V * V^4.
  while (true) {
    if (e & 1ull) {
      if (started) {
        result = result * base;
      } else {
        result = base;
        started = true;
      }
    }
    e >>= 1;
    if (e == 0) break;
    base = base * base;
  }
  return result;
}
