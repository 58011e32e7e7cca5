// R implementation of the engines' host services.
#include <Rcpp.h>

#include "host.h"

namespace host {

std::ostream& console() { return Rcpp::Rcout; }

std::ostream& error_console() { return Rcpp::Rcerr; }

// Asks R in a protected top-level context; a pending interrupt is raised as
// Rcpp's interrupt exception, which the call frame turns back into R's interrupt.
void check_interrupt() { Rcpp::checkUserInterrupt(); }

}  // namespace host
