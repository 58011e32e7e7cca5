// The one way every source file of Quillon sees Armadillo.
//
// RcppArmadillo's configuration fixes the word size (32-bit uword), routes
// the library's warnings to R's error console and its output to R's console,
// and enables the bounds checks whose messages callers see.  Including a bare
// <armadillo> anywhere would give that file a different configuration, so
// every file includes this header instead.  The engines use only the arma
// namespace from it.
#ifndef QUILLON_ARMA_H
#define QUILLON_ARMA_H

#include <RcppArmadillo.h>

#endif
