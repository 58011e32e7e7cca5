// The one way every source file of Quillon sees Armadillo.
//
// RcppArmadillo's configuration fixes the word size (32-bit uword) and
// enables the bounds checks whose messages callers see.  The library prints
// nothing of its own: its exceptions reach R as errors through the call frame,
// and its warnings (all about matrices with non-finite entries, for example
// "inv_sympd(): given matrix is not symmetric" once per inverse attempt) are
// switched off, since the routines answer such matrices with their own values
// or errors and a line on the console could be neither caught nor silenced.
// Including a bare <armadillo> or <RcppArmadillo.h> anywhere would give that
// file a different configuration, so every file includes this header
// instead.  The engines use only the arma namespace from it.
#ifndef QUILLON_ARMA_H
#define QUILLON_ARMA_H

#define ARMA_WARN_LEVEL 0
#define ARMA_DONT_PRINT_EXCEPTIONS

#include <RcppArmadillo.h>

#endif
