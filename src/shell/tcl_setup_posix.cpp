#include "shell/tcl_setup.hpp"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace shell {

namespace {

// The C locale (or one that does not exist) names no codeset; its "ANSI_X3.4-1968"
// cannot hold any name outside ASCII.
bool locale_names_no_codeset() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    return true;
  }
  const std::string_view codeset = nl_langinfo_l(CODESET, locale);
  const bool ascii = codeset == "ANSI_X3.4-1968" || codeset == "ASCII";
  freelocale(locale);
  return ascii;
}

} // namespace

void prepare_tcl(Tcl_Interp* /*interp*/) {
  // Names are UTF-8 there, as GLib takes them; Tcl would take them as Latin-1 and
  // a non-ASCII folder typed into the chooser would not be found.
  if (locale_names_no_codeset()) {
    Tcl_SetSystemEncoding(nullptr, "utf-8");
  }
}

void connect_error_stream() {}

void show_startup_failure(const std::string& /*reason*/) {}

} // namespace shell
