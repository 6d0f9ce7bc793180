/*
 * Reports a startup failure on standard error, then through show_startup_failure wherever the
 * platform has more.
 */
#include "shell/startup_report.hpp"

#include "shell/tcl_setup.hpp"

#include <cstdio>

namespace shell {

void report_startup_failure(const std::string& reason) {
  std::fprintf(stderr, "orvella: %s\n", reason.c_str());
  std::fflush(stderr);
  show_startup_failure(reason);
}

} // namespace shell
