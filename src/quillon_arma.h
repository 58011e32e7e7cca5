// The one way every source file of Quillon sees Armadillo.
//
// RcppArmadillo's configuration fixes the word size (32-bit uword) and
// enables the bounds checks whose messages callers see.  The library's
// warnings (for example "chol(): given matrix is not symmetric") are not
// written to the console: they go to host::library_messages(), which the call
// frame hands to R as one warning per call (interface/library_messages.h),
// where suppressWarnings() and options(warn) apply; its exceptions are never
// printed, only raised.  Including a bare <armadillo> or <RcppArmadillo.h>
// anywhere would give that file a different configuration, so every file
// includes this header instead.  The engines use only the arma namespace
// from it.
#ifndef QUILLON_ARMA_H
#define QUILLON_ARMA_H

#include <ostream>

namespace host {
// Where the linear-algebra library writes its warnings.
std::ostream& library_messages();
}  // namespace host

#define ARMA_CERR_STREAM host::library_messages()
#define ARMA_DONT_PRINT_EXCEPTIONS

#include <RcppArmadillo.h>

#endif
