// The Armadillo configuration of Quillon, shared by both kinds of source file:
// the engines see Armadillo alone (arma.h), the R interface sees it
// through RcppArmadillo (interface/rcpp_arma.h).  Both set exactly these
// macros before Armadillo's headers, so both compile the same library: the
// word size (32-bit uword), LAPACK and BLAS called directly, no OpenMP (the
// package is built without -fopenmp), and the streams.
//
// - RcppArmadillo's own configuration header holds no Rcpp code; it is read
//   as it is, so the two kinds cannot drift apart when RcppArmadillo changes.
// - ARMA_DONT_USE_WRAPPER and ARMA_IGNORE_DEPRECATED_MARKER are what
//   RcppArmadillo sets in RcppArmadilloForward.h besides its extensions (the
//   R-type constructors of Mat, Col and Row, member functions only, which
//   leave the objects' layout unchanged; arma.h checks the layout).
// - RcppArmadillo also routes Armadillo's random numbers to R's generator.
//   Only the interface files get that: no engine draws from Armadillo's
//   generator (the solvers have their own seeded generators).
// - The library prints nothing of its own: its exceptions reach R as errors
//   through the call frame, and its warnings (all about matrices with
//   non-finite entries, for example "inv_sympd(): given matrix is not
//   symmetric" once per inverse attempt) are switched off, since the routines
//   answer such matrices with their own values or errors and a line on the
//   console could be neither caught nor silenced.  Its streams are the host's.
#ifndef QUILLON_ARMA_CONFIG_H
#define QUILLON_ARMA_CONFIG_H

#include "host.h"

#define ARMA_WARN_LEVEL 0
#define ARMA_DONT_PRINT_EXCEPTIONS
#define ARMA_COUT_STREAM host::console()
#define ARMA_CERR_STREAM host::error_console()

#include <RcppArmadillo/config/RcppArmadilloConfig.h>

#define ARMA_DONT_USE_WRAPPER
#if !defined(RCPPARMADILLO_FORCE_DEPRECATE)
#define ARMA_IGNORE_DEPRECATED_MARKER
#endif

#endif
