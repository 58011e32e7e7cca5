// Library initialisation: the registration table of the .Call routines
// (the entry points themselves live in interface/).
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "interface/routines.h"
#include "interface/thread_option.h"

namespace {

const R_CallMethodDef call_entries[] = {
    {"_Quillon_compound_criterion_cpp", (DL_FUNC)&_Quillon_compound_criterion_cpp, 8},
    {"_Quillon_compound_psi_cpp", (DL_FUNC)&_Quillon_compound_psi_cpp, 8},
    {"_Quillon_compound_dirderiv_cpp", (DL_FUNC)&_Quillon_compound_dirderiv_cpp, 8},
    {"_Quillon_compound_verify_cpp", (DL_FUNC)&_Quillon_compound_verify_cpp, 8},
    {"_Quillon_compound_grad_hess_cpp", (DL_FUNC)&_Quillon_compound_grad_hess_cpp, 8},
    {"_Quillon_compound_weights_cpp", (DL_FUNC)&_Quillon_compound_weights_cpp, 9},
    {"_Quillon_compound_appro_opt_cpp", (DL_FUNC)&_Quillon_compound_appro_opt_cpp, 11},
    {"_Quillon_criterion_cpp", (DL_FUNC)&_Quillon_criterion_cpp, 7},
    {"_Quillon_verify_equiv_cpp", (DL_FUNC)&_Quillon_verify_equiv_cpp, 6},
    {"_Quillon_directional_deriv_cpp", (DL_FUNC)&_Quillon_directional_deriv_cpp, 6},
    {"_Quillon_optimize_weights_cpp", (DL_FUNC)&_Quillon_optimize_weights_cpp, 6},
    {"_Quillon_appro_opt_cpp", (DL_FUNC)&_Quillon_appro_opt_cpp, 12},
    {"_Quillon_randomized_exchange_cpp", (DL_FUNC)&_Quillon_randomized_exchange_cpp, 10},
    {"_Quillon_kernel_threads_cpp", (DL_FUNC)&_Quillon_kernel_threads_cpp, 0},
    {"_Quillon_stop_kernel_threads_cpp", (DL_FUNC)&_Quillon_stop_kernel_threads_cpp, 0},
    {"_Quillon_exact_exchange_cpp", (DL_FUNC)&_Quillon_exact_exchange_cpp, 14},
    {"_Quillon_structured_descent_cpp", (DL_FUNC)&_Quillon_structured_descent_cpp, 12},
    {"_Quillon_stratified_descent_cpp", (DL_FUNC)&_Quillon_stratified_descent_cpp, 13},
    {NULL, NULL, 0}};

}  // namespace

extern "C" void R_init_Quillon(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}

// Helper threads live in this library's code: they are joined before it goes
// (also from the namespace's .onUnload, as R may not look this symbol up).
extern "C" void R_unload_Quillon(DllInfo*) { stop_thread_option_helpers(); }
