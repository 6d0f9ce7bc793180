/*
 * Sends failed Tcl callbacks to a one-line report on standard error. install_failure_report
 * registers a Tcl command and makes it the interpreter's bgerror handler. That command passes the
 * message and the options dictionary to report_failure, which prefixes the kind read from
 * -errorcode.
 */
#include "shell/failure_report.hpp"

#include "shell/tcl_call.hpp"

#include <cstdio>
#include <string>

namespace shell {

namespace {

constexpr const char* report_command = "orvella_report_failure";

// {ORVELLA PhotoError} gives "PhotoError"; a missing dictionary or key, a value that is not a
// list, fewer than two elements or another first element all give "TclError".
std::string error_kind(Tcl_Obj* options) {
  if (options == nullptr) {
    return "TclError";
  }
  const ObjRef key = make_obj("-errorcode");
  Tcl_Obj* code = nullptr;
  if (Tcl_DictObjGet(nullptr, options, key.get(), &code) != TCL_OK || code == nullptr) {
    return "TclError";
  }
  int count = 0;
  Tcl_Obj** parts = nullptr;
  if (Tcl_ListObjGetElements(nullptr, code, &count, &parts) != TCL_OK || count < 2 ||
      text_of(parts[0]) != "ORVELLA") {
    return "TclError";
  }
  return text_of(parts[1]);
}

} // namespace

void install_failure_report(Tcl_Interp* interp) {
  create_command(interp, report_command, [](std::span<Tcl_Obj* const> args) {
    if (args.empty()) {
      throw TclError("wrong # args: should be \"orvella_report_failure message ?options?\"");
    }
    report_failure(text_of(args[0]), args.size() > 1 ? args[1] : nullptr);
  });
  // Replaces Tk's dialog for failed callbacks.
  call(interp, {"interp", "bgerror", "", report_command});
}

void report_failure(std::string_view message, Tcl_Obj* options) {
  const std::string line = error_kind(options) + ": " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

} // namespace shell
