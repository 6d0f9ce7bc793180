#pragma once

#include <tcl.h>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// One counted reference to a Tcl_Obj: incremented on taking, decremented on release.
class ObjRef {
public:
  explicit ObjRef(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
  ObjRef(const ObjRef& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }
  ObjRef& operator=(const ObjRef& other) {
    ObjRef copy(other);
    std::swap(obj_, copy.obj_);
    return *this;
  }
  ~ObjRef() { Tcl_DecrRefCount(obj_); }

  Tcl_Obj* get() const { return obj_; }

private:
  Tcl_Obj* obj_;
};

// A new string object from UTF-8 text.
ObjRef make_obj(std::string_view utf8);
// A new integer object.
ObjRef make_obj(long long value);

// One word of a command: always its own Tcl_Obj, so its text is never parsed as script.
class TclWord {
public:
  TclWord(std::string_view utf8) : obj_(make_obj(utf8)) {}
  TclWord(const char* utf8) : obj_(make_obj(std::string_view(utf8))) {}
  TclWord(const std::string& utf8) : obj_(make_obj(std::string_view(utf8))) {}
  template <std::integral Int>
  TclWord(Int value) : obj_(make_obj(static_cast<long long>(value))) {}
  TclWord(ObjRef obj) : obj_(std::move(obj)) {}

  Tcl_Obj* get() const { return obj_.get(); }

private:
  ObjRef obj_;
};

// A Tcl command that failed: the message is the interpreter's result.
class TclError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Runs one command at global level, word by word, and gives its result as UTF-8.
// Throws TclError when the command fails.
std::string call(Tcl_Interp* interp, std::initializer_list<TclWord> words);

// Sets the global variable `name`. Throws TclError.
void set_global(Tcl_Interp* interp, std::string_view name, const TclWord& value);

// The text of an object, as UTF-8.
std::string text_of(Tcl_Obj* obj);

// The body of a command; gets the words after the command's name.
using CommandBody = std::function<void(std::span<Tcl_Obj* const> args)>;

// Creates the command `name`. A C++ exception from `body` becomes a Tcl error:
// its message is the result and -errorcode is {ORVELLA <kind>} (see failure_kind).
void create_command(Tcl_Interp* interp, const std::string& name, CommandBody body);

// The kind of the exception being handled, for -errorcode and reports:
// "PhotoError", "PageError", "FolderError", "TclError", "Error" or "UnknownError".
std::string failure_kind();

// Throws TclError with Tcl's usual "wrong # args" message unless `args` is empty.
void expect_no_args(const char* command, std::span<Tcl_Obj* const> args);

} // namespace shell
