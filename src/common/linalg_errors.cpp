/*
 * Builds the size message with Armadillo's own formatter and turns 1-based candidate numbers into
 * checked columns.
 */
#include "common/linalg_errors.h"

#include <stdexcept>

void fail_size_mismatch(const char* operation, arma::uword a_rows, arma::uword a_cols,
                        arma::uword b_rows, arma::uword b_cols) {
  throw std::logic_error(arma::arma_incompat_size_string(a_rows, a_cols, b_rows, b_cols, operation));
}

arma::uword candidate_column(int number, arma::uword n_cols) {
  if (number < 1 || static_cast<unsigned long long>(number) > n_cols) {
    throw std::out_of_range("Mat::col(): index out of bounds");
  }
  // With n_cols 5, number 5 gives column 4, while 0 and 6 throw.
  return static_cast<arma::uword>(number) - 1u;
}
