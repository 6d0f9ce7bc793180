#pragma once

#include <string>

namespace shell {

// Tells the user that the program could not start and why: on standard error,
// and on Windows also in a message box, since a program started from the Start
// menu has no standard error anyone reads.
void report_startup_failure(const std::string& reason);

} // namespace shell
