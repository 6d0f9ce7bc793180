// Shows Tk's information box with the given title and message and waits until it
// is closed: the end-to-end test compares the program's box with this picture.
// Usage: message_box_reference TITLE MESSAGE
#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace {

bool eval_words(Tcl_Interp* interp, std::initializer_list<const char*> words) {
  std::vector<Tcl_Obj*> objv;
  for (const char* word : words) {
    Tcl_Obj* obj = Tcl_NewStringObj(word, -1);
    Tcl_IncrRefCount(obj);
    objv.push_back(obj);
  }
  const int code = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* obj : objv) {
    Tcl_DecrRefCount(obj);
  }
  return code == TCL_OK;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: message_box_reference TITLE MESSAGE\n");
    return 2;
  }
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  const bool shown = Tcl_Init(interp) == TCL_OK && Tk_Init(interp) == TCL_OK &&
                     eval_words(interp, {"wm", "withdraw", "."}) &&
                     eval_words(interp, {"tk_messageBox", "-icon", "info", "-type", "ok", "-title",
                                         argv[1], "-message", argv[2]});
  if (!shown) {
    std::fprintf(stderr, "message_box_reference: %s\n", Tcl_GetStringResult(interp));
  }
  Tcl_DeleteInterp(interp);
  return shown ? 0 : 1;
}
