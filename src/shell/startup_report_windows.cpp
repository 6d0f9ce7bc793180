/*
 * On Windows, a startup failure goes to standard error and also to an error message box brought to
 * the foreground, where a console may be missing.
 */
#include "shell/startup_report.hpp"

#include "route/windows_text.hpp"

#include <windows.h>

#include <cstdio>

namespace shell {

void report_startup_failure(const std::string& reason) {
  std::fprintf(stderr, "orvella: %s\n", reason.c_str());
  std::fflush(stderr);
  const std::wstring text = route::wide_from_utf8("Orvella could not start.\n\n" + reason);
  MessageBoxW(nullptr, text.c_str(), L"Orvella", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace shell
