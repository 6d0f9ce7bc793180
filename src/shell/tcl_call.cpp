/*
 * Connects C++ and Tcl in both directions. Calls into Tcl build every word as its own object, run
 * at global level, and turn a failing code into a TclError that carries the interpreter's result.
 * Calls from Tcl all pass through run_command, which turns any C++ exception into a Tcl error
 * whose -errorcode is {ORVELLA kind}, with the kind taken from failure_kind. Tcl owns a command's
 * body once it is created and frees it through delete_command.
 */
#include "shell/tcl_call.hpp"

#include "route/errors.hpp"
#include "shell/errors.hpp"
#include "shell/file_names.hpp"

#include <climits>
#include <memory>
#include <vector>

namespace shell {

namespace {

// Tcl takes lengths as int, so text longer than INT_MAX throws instead of being cut short by the
// cast.
int checked_length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("text too long for Tcl");
  }
  return static_cast<int>(text.size());
}

std::string result_text(Tcl_Interp* interp) {
  return text_of(Tcl_GetObjResult(interp));
}

// This runs inside run_command's catch blocks, so nothing may escape. If building the message
// throws, only the error code is set, as {ORVELLA UnknownError}, and TCL_ERROR is still returned.
int fail_with(Tcl_Interp* interp, const std::string& kind, const std::string& message) noexcept {
  try {
    Tcl_SetObjResult(interp, make_obj(display_text(message)).get());
    Tcl_SetErrorCode(interp, "ORVELLA", kind.c_str(), static_cast<char*>(nullptr));
  } catch (...) {
    Tcl_SetErrorCode(interp, "ORVELLA", "UnknownError", static_cast<char*>(nullptr));
  }
  return TCL_ERROR;
}

// The one entry from Tcl into the program's commands: no exception passes it.
int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const auto& body = *static_cast<const CommandBody*>(data);
  try {
    Tcl_ResetResult(interp);
    // objv[0] is the command's own name, so the body gets only the words after it; a command with
    // no arguments gets an empty span.
    body(std::span<Tcl_Obj* const>(objv + 1, static_cast<std::size_t>(objc - 1)));
    return TCL_OK;
  } catch (const std::exception& failure) {
    // failure_kind rethrows the exception being handled, so it works only when called inside a
    // catch block like this one.
    return fail_with(interp, failure_kind(), failure.what());
  } catch (...) {
    return fail_with(interp, "UnknownError", "unknown failure");
  }
}

void delete_command(ClientData data) { delete static_cast<CommandBody*>(data); }

} // namespace

ObjRef make_obj(std::string_view utf8) {
  return ObjRef(Tcl_NewStringObj(utf8.data(), checked_length(utf8)));
}

ObjRef make_obj(long long value) { return ObjRef(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))); }

std::string call(Tcl_Interp* interp, std::initializer_list<TclWord> words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const TclWord& word : words) {
    objv.push_back(word.get());
  }
  // Every word holds its own reference for the whole call (TclWord is an ObjRef).
  const int code = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  // The result is read before the code is checked, so a failure carries the interpreter's error
  // message as the TclError text.
  std::string result = result_text(interp);
  if (code != TCL_OK) {
    throw TclError(result);
  }
  return result;
}

void set_global(Tcl_Interp* interp, std::string_view name, const TclWord& value) {
  const ObjRef name_obj = make_obj(name);
  if (Tcl_ObjSetVar2(interp, name_obj.get(), nullptr, value.get(),
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw TclError(result_text(interp));
  }
}

std::string text_of(Tcl_Obj* obj) {
  int length = 0;
  const char* text = Tcl_GetStringFromObj(obj, &length);
  return std::string(text, static_cast<std::size_t>(length));
}

void create_command(Tcl_Interp* interp, const std::string& name, CommandBody body) {
  auto owned = std::make_unique<CommandBody>(std::move(body));
  // If creation fails, owned still holds the body and frees it as the exception leaves.
  if (Tcl_CreateObjCommand(interp, name.c_str(), run_command, owned.get(), delete_command) == nullptr) {
    throw TclError("cannot create command " + name);
  }
  owned.release(); // Tcl owns it now and frees it through delete_command.
}

std::string failure_kind() {
  try {
    throw;
  } catch (const route::PhotoError&) {
    return "PhotoError";
  } catch (const route::PageError&) {
    return "PageError";
  } catch (const FolderError&) {
    return "FolderError";
  } catch (const TclError&) {
    return "TclError";
  } catch (const std::exception&) {
    return "Error";
  } catch (...) {
    return "UnknownError";
  }
}

void expect_no_args(const char* command, std::span<Tcl_Obj* const> args) {
  if (!args.empty()) {
    throw TclError(std::string("wrong # args: should be \"") + command + "\"");
  }
}

} // namespace shell
