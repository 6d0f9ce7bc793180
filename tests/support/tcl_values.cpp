/*
 * Reads values back out of a Tcl interpreter for tests, turning each failed Tcl call into a
 * shell::TclError that carries the interpreter's result text.
 */
#include "support/tcl_values.hpp"

namespace support {

namespace {

// Tcl leaves its error message in the interpreter's result, so this must run right after the
// failing call.
shell::TclError failure(Tcl_Interp* interp) {
  return shell::TclError(shell::text_of(Tcl_GetObjResult(interp)));
}

} // namespace

shell::ObjRef get_global(Tcl_Interp* interp, std::string_view name) {
  const shell::ObjRef name_obj = shell::make_obj(name);
  // TCL_GLOBAL_ONLY reads the global even when called from inside a proc.
  Tcl_Obj* value =
      Tcl_ObjGetVar2(interp, name_obj.get(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) {
    throw failure(interp);
  }
  return shell::ObjRef(value);
}

std::vector<shell::ObjRef> list_elements(Tcl_Interp* interp, const shell::ObjRef& list) {
  int count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, list.get(), &count, &elements) != TCL_OK) {
    throw failure(interp);
  }
  // Take references before anything else can change the list.
  return std::vector<shell::ObjRef>(elements, elements + count);
}

std::string text_of(const shell::ObjRef& obj) { return shell::text_of(obj.get()); }

} // namespace support
