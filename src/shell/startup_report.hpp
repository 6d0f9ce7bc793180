#pragma once

#include <string>

namespace shell {

// Tells the user that the program could not start and why: on standard error as
// "orvella: reason", and wherever the platform has more (show_startup_failure).
void report_startup_failure(const std::string& reason);

} // namespace shell
