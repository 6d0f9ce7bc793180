#include "shell/tcl_interp.hpp"

#include "shell/preview_server.hpp"
#include "shell/tcl_call.hpp"
#include "shell/tcl_setup.hpp"

#include <tk.h>

#include <cstdio>

namespace shell {

namespace {

Tcl_Interp* the_interp = nullptr;

constexpr const char* report_command = "orvella_report_failure";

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

} // namespace

void start_interp(const char* argv0) {
  if (the_interp != nullptr) {
    throw TclError("the interpreter is already running");
  }
  Tcl_FindExecutable(argv0);
  Tcl_Interp* interp = Tcl_CreateInterp();
  try {
    prepare_tcl(interp);
    // Tk names the application and its window class after argv0's tail.
    set_global(interp, "argv0", "orvella");
    set_global(interp, "argc", 0);
    set_global(interp, "argv", "");
    set_global(interp, "tcl_interactive", 0);
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
      throw TclError(text_of(Tcl_GetObjResult(interp)));
    }
    // Tk on X11 has `send`; Tk on Windows has none.
    if (!call(interp, {"info", "commands", "send"}).empty()) {
      call(interp, {"rename", "send", ""});
    }
    install_failure_report(interp);
  } catch (...) {
    Tcl_DeleteInterp(interp);
    throw;
  }
  the_interp = interp;
}

Tcl_Interp* program_interp() {
  if (the_interp == nullptr) {
    throw TclError("no interpreter");
  }
  return the_interp;
}

void run_event_loop() { Tk_MainLoop(); }

void stop_interp() {
  stop_preview_server();
  if (the_interp != nullptr) {
    Tcl_DeleteInterp(the_interp);
    the_interp = nullptr;
  }
}

void report_failure(std::string_view message, Tcl_Obj* options) {
  const std::string line = error_kind(options) + ": " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void append_console_line(std::string_view text) {
  Tcl_Interp* interp = program_interp();
  call(interp, {widget::console_output, "insert", "end", std::string(text) + "\n"});
  call(interp, {widget::console_output, "see", "end"});
}

void set_progress_maximum(std::size_t maximum) {
  call(program_interp(), {widget::progress_bar, "configure", "-maximum", maximum});
}

void set_progress_value(std::size_t value) {
  call(program_interp(), {widget::progress_bar, "configure", "-value", value});
}

void redraw_pending() { call(program_interp(), {"update", "idletasks"}); }

std::string choose_folder() { return call(program_interp(), {"tk_chooseDirectory"}); }

void show_information_box(std::string_view title, std::string_view message) {
  call(program_interp(), {"tk_messageBox", "-icon", "info", "-type", "ok", "-title", title,
                          "-message", message});
}

} // namespace shell
