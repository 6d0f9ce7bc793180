/*
 * Holds the program's single interpreter in a file-level pointer. The pointer is set only after
 * start_interp has fully succeeded, and a second start throws. A failed start deletes the
 * half-made interpreter, so the pointer stays null. The accessors and the event loop need
 * start_interp to have run first.
 */
#include "shell/tcl_interp.hpp"

#include "shell/tcl_call.hpp"
#include "shell/tcl_setup.hpp"

#include <tk.h>

namespace shell {

namespace {

Tcl_Interp* the_interp = nullptr;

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
  } catch (...) {
    Tcl_DeleteInterp(interp);
    throw;
  }
  the_interp = interp;
}

Tcl_Interp* program_interp_or_throw() {
  if (the_interp == nullptr) {
    throw TclError("no interpreter");
  }
  return the_interp;
}

Tcl_Interp* program_interp_or_null() noexcept { return the_interp; }

void run_event_loop() { Tk_MainLoop(); }

void stop_interp() {
  if (the_interp != nullptr) {
    Tcl_Interp* interp = the_interp;
    // The pointer is cleared before deletion, so callbacks that run while the interpreter is being
    // deleted find no interpreter through program_interp_or_null.
    the_interp = nullptr;
    Tcl_DeleteInterp(interp);
  }
}

} // namespace shell
