/*
 * On POSIX, a startup failure is reported on standard error alone.
 */
#include "shell/startup_report.hpp"

#include <cstdio>

namespace shell {

void report_startup_failure(const std::string& reason) {
  std::fprintf(stderr, "orvella: %s\n", reason.c_str());
  std::fflush(stderr);
}

} // namespace shell
