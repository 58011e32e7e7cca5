// How the interface files see Armadillo: through RcppArmadillo, for the
// conversions between R objects and matrices, under the package's
// configuration (arma_config.h).  An interface file includes this header
// before any other of the package; the engine headers it then includes find
// Armadillo already there and only check its layout (arma.h).
#ifndef QUILLON_INTERFACE_RCPP_ARMA_H
#define QUILLON_INTERFACE_RCPP_ARMA_H

#include "arma_config.h"

#if defined(ARMA_INCLUDES) && !defined(RcppArmadillo__RcppArmadillo__h)
#error "interface/rcpp_arma.h must come before any header that includes arma.h"
#endif

#include <RcppArmadillo.h>

#include "arma.h"

#endif
