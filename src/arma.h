// The one way every engine file sees Armadillo: the library alone, under the
// package's configuration (arma_config.h), with no R or Rcpp header, so that
// an engine file compiles in a fraction of the time RcppArmadillo.h takes.
// Including a bare <armadillo> anywhere would give that file a different
// configuration, so every file includes this header instead (the interface
// files include interface/rcpp_arma.h first, which makes this one a check).
#ifndef QUILLON_ARMA_H
#define QUILLON_ARMA_H

#include "arma_config.h"

#ifndef ARMA_INCLUDES
#include <armadillo>
#endif

#include <type_traits>

// Matrices cross between the two kinds of file by reference, so both must lay
// them out alike: the same word sizes and the same object sizes.
static_assert(std::is_same<arma::uword, unsigned int>::value, "Quillon is built with Armadillo's 32-bit uword");
static_assert(sizeof(arma::uhword) == 2, "Armadillo's half word must be 16 bits");
static_assert(sizeof(arma::mat) == 176 && sizeof(arma::vec) == 176 && sizeof(arma::rowvec) == 176,
              "Armadillo's matrix layout differs from the one Quillon is built with");

#endif
