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
using NonFiniteValue = void (*)(void* context, std::size_t j, double* q);
void factored_forms(const double* Wt, const double* sign, std::size_t padded, std::size_t m, const double* X,
                    std::size_t n, double* q, int threads, FormAffine affine = FormAffine(),
                    NonFiniteValue redo = nullptr, void* redo_context = nullptr);

// A factor T (rank x m, upper trapezoidal: T(i, k) = 0 for k < i) laid out for
// triangular_forms(): rows in groups of up to kTriangularGroup, each group of
// rows i0.. as the entries T(i0.., k) for k = i0, ..., m - 1, k after k.
constexpr std::size_t kTriangularGroup = 6;
void pack_triangular(const double* T, std::size_t rank, std::size_t m, double* packed);
std::size_t packed_triangular_size(std::size_t rank, std::size_t m);

// q_j = sign * |T x_j|^2 for the n columns x_j of the m x n column-major X, T
// packed by pack_triangular() (sign = +1 or -1): the pass of a kernel matrix
// of one sign, T'T = +-A, at about m (m + 1) / 2 multiply-adds a candidate for
// a full-rank A instead of m^2.  A candidate whose value comes out non-finite
// is handed to `redo`, which writes its value (after the affine map); the
// factored pass above does the same when given one.
void triangular_forms(const double* packed, std::size_t rank, std::size_t m, double sign, const double* X,
                      std::size_t n, double* q, int threads, FormAffine affine, NonFiniteValue redo,
                      void* redo_context);

// q_j = a' x_j for the n columns x_j of the len x n column-major X.
void column_inner_products(const double* a, std::size_t len, const double* X, std::size_t n, double* q,
                           int threads, FormAffine affine = FormAffine());

#endif
