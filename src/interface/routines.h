// The .Call entry points, registered by init.cpp.
#ifndef QUILLON_INTERFACE_ROUTINES_H
#define QUILLON_INTERFACE_ROUTINES_H

#include <Rinternals.h>

extern "C" {
// Declares the functions R reaches through .Call, each taking R objects by position and returning
// one. The C linkage given here carries over to a definition only if its file includes this header
// and its parameter list matches; with a different number of SEXPs the definition would be a
// separate C++ overload, and the declared symbol would stay undefined. The count must also agree
// with the registration.
SEXP _Quillon_compound_criterion_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_compound_psi_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_compound_dirderiv_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_compound_verify_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_compound_grad_hess_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_compound_weights_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_compound_appro_opt_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_criterion_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_verify_equiv_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_directional_deriv_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_optimize_weights_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_appro_opt_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_randomized_exchange_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_kernel_threads_cpp();
SEXP _Quillon_stop_kernel_threads_cpp();
// Fourteen arguments, the longest list here; the last one is the proven value.
SEXP _Quillon_exact_exchange_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                 SEXP);
SEXP _Quillon_structured_descent_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quillon_stratified_descent_cpp(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
}

#endif
