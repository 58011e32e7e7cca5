// The frame every .Call entry point runs around its work function: Rcpp's
// error translation, the thread option and R's random-number scope; between
// the two halves an entry point converts its arguments and sets
// rcpp_result_gen.
#ifndef QUILLON_INTERFACE_CALL_FRAME_H
#define QUILLON_INTERFACE_CALL_FRAME_H

#include "interface/rcpp_arma.h"
#include "interface/thread_option.h"

#define QUILLON_CALL_BEGIN           \
  BEGIN_RCPP                         \
  apply_thread_option();             \
  Rcpp::RObject rcpp_result_gen;     \
  Rcpp::RNGScope rcpp_rngScope_gen;

#define QUILLON_CALL_RETURN   \
  return rcpp_result_gen;     \
  END_RCPP

#endif
