// Failures raised in the linear-algebra library's own words and exception types,
// for checks that the engines make ahead of a blocked or deferred computation.
#ifndef QUILLON_COMMON_LINALG_ERRORS_H
#define QUILLON_COMMON_LINALG_ERRORS_H

#include "arma.h"

// "<operation>: incompatible matrix dimensions: RxC and RxC" (std::logic_error).
[[noreturn]] void fail_size_mismatch(const char* operation, arma::uword a_rows, arma::uword a_cols,
                                     arma::uword b_rows, arma::uword b_cols);

// 0-based column of a 1-based candidate number; any number outside 1..n_cols
// (0, negatives, R's NA) fails with "Mat::col(): index out of bounds"
// (std::out_of_range).  No arithmetic is done on an unchecked number.
arma::uword candidate_column(int number, arma::uword n_cols);

#endif
