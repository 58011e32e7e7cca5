// The services the design engines take from their host: console streams for
// progress lines (and for the linear-algebra library, arma_config.h) and a
// check for a pending user interrupt.  The engines
// include nothing else of the host, so they can be read and tested on their own;
// the R interface layer provides the implementation (interface/host.cpp).
#ifndef QUILLON_HOST_H
#define QUILLON_HOST_H

#include <ostream>

namespace host {

// Stream whose text is shown on the host console; flushing it flushes the console.
std::ostream& console();

// Stream for error text (the host's error console).  The engines write nothing
// there; it is the linear-algebra library's error stream, which its
// configuration keeps silent.
std::ostream& error_console();

// Returns when no interrupt is pending; otherwise unwinds the computation by an
// exception that the call frame hands back to the host as an interrupt.
void check_interrupt();

}  // namespace host

#endif
