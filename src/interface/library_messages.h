// The linear-algebra library's warnings, handed to R once per call.
//
// The library writes its warnings to host::library_messages() (see
// quillon_arma.h); every entry point clears that buffer when it starts and,
// when it returns a result, turns what was written into a single R warning,
// so that a warning repeated by every attempt of a loop shows once and can be
// caught or silenced like any other.  A call that fails reports its error only.
#ifndef QUILLON_INTERFACE_LIBRARY_MESSAGES_H
#define QUILLON_INTERFACE_LIBRARY_MESSAGES_H

#include <string>
#include <vector>

// Forgets what the library has written so far.
void clear_library_messages();

// The distinct messages written since the last clear, in order of first
// appearance, without the library's "warning: " prefix.
std::vector<std::string> library_message_lines();

// Raises one R warning holding the distinct messages (joined by "; "), if
// there are any, and clears them.
void report_library_messages();

#endif
