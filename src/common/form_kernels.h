// The two raw per-candidate passes behind candidate_quadratic_forms: blocked,
// vectorised (an AVX2/FMA version chosen at run time where the processor has
// it) and spread over threads.
//
// Every candidate's value is computed by one thread with the same sequence of
// operations wherever it lies in the candidate set, so results do not depend on
// the thread count or on the block boundaries.  No host services are used:
// the passes may run on worker threads.
#ifndef QUILLON_COMMON_FORM_KERNELS_H
#define QUILLON_COMMON_FORM_KERNELS_H

#include <cstddef>

// What a pass writes for a value v: (v - shift) * scale (v itself by default),
// applied while the block is in cache.
struct FormAffine {
  double shift = 0.0;
  double scale = 1.0;
  bool identity() const { return shift == 0.0 && scale == 1.0; }
};

// Row count of a factor's padded layout: the rank rounded up to a multiple of 4.
std::size_t padded_rank(std::size_t rank);

// q_j = sum_i sign_i (w_i' x_j)^2 for the n columns x_j of the m x n
// column-major X.  Wt holds the w_i' as rows of a padded x m column-major
// matrix (padded = padded_rank(rank); the padding rows and their signs are zero).
void factored_forms(const double* Wt, const double* sign, std::size_t padded, std::size_t m, const double* X,
                    std::size_t n, double* q, int threads, FormAffine affine = FormAffine());

// q_j = a' x_j for the n columns x_j of the len x n column-major X.
void column_inner_products(const double* a, std::size_t len, const double* X, std::size_t n, double* q,
                           int threads, FormAffine affine = FormAffine());

#endif
