/*
 * Sets up Tcl on Windows. It points tcl_library and tk_library at the lib folder beside the
 * executable's bin folder, connects standard error to the parent's console when there is none, and
 * shows startup failures in a message box.
 */
#include "shell/tcl_setup.hpp"

#include "route/path_text.hpp"
#include "route/windows_text.hpp"

#include <tk.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace shell {

namespace {

std::filesystem::path executable_folder() {
  std::wstring name(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the buffer's full size when it cuts the name short, so the buffer
  // doubles (260, 520, …) until the length fits below the size.
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      throw std::runtime_error("cannot find the program's own file");
    }
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

void set_library(Tcl_Interp* interp, const char* variable, const std::filesystem::path& folder) {
  // generic_wstring gives forward slashes, which Tcl accepts as separators on Windows.
  const std::string text = route::path_text(folder.generic_wstring());
  Tcl_SetVar2(interp, variable, nullptr, text.c_str(), TCL_GLOBAL_ONLY);
}

} // namespace

void prepare_tcl(Tcl_Interp* interp) {
  // bin\orvella.exe finds lib\tcl8.6 and lib\tk8.6 beside bin\; never TCL_LIBRARY or
  // TK_LIBRARY, which another Tcl installation may have set.
  const std::filesystem::path lib = executable_folder().parent_path() / "lib";
  set_library(interp, "tcl_library", lib / ("tcl" TCL_VERSION));
  set_library(interp, "tk_library", lib / ("tk" TK_VERSION));
}

void connect_error_stream() {
  // Redirected output (a pipe, a file) is used as it is.
  const HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
  if (current != nullptr && current != INVALID_HANDLE_VALUE) {
    return;
  }
  // AttachConsole fails when the parent has no console, as with the Start menu; standard error is
  // then left as it was.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::FILE* reopened = std::freopen("CONOUT$", "w", stderr);
    (void)reopened;
  }
}

void show_startup_failure(const std::string& reason) {
  const std::wstring text = route::wide_from_utf8("Orvella could not start.\n\n" + reason);
  MessageBoxW(nullptr, text.c_str(), L"Orvella", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace shell
