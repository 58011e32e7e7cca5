// The two m x m steps of every weight exchange of the working design, with
// 256-bit vectors where the processor has them (common/kernel_dispatch.h).
// Both versions do the same multiplications and additions in the same order
// for every entry (no fused multiply-adds), so they give the same numbers.
#ifndef QUILLON_SINGLE_WORKING_DESIGN_KERNELS_H
#define QUILLON_SINGLE_WORKING_DESIGN_KERNELS_H

#include <cstddef>

// sk = S fk and sl = S fl for the m x m column-major S, summed column by column.
void two_products(const double* S, std::size_t m, const double* fk, const double* fl, double* sk, double* sl);

// s = S f, summed column by column: each entry as two_products gives it.
void one_product(const double* S, std::size_t m, const double* f, double* s);

// S(r, c) -= sk[r] ck[c] + sl[r] cl[c] for every entry of the m x m S.
void rank_two_downdate(double* S, std::size_t m, const double* sk, const double* sl, const double* ck,
                       const double* cl);

#endif
