// Serves a page and writes the private hand-off file for it, as a run of the program
// does, prints the "file://" address the browser would get, and serves until standard
// input closes: a program run that the signal tests can end from outside.
#include "shell/preview_server.hpp"
#include "shell/private_handover.hpp"
#include "support/serve_until_input_closes.hpp"

#include <tcl.h>

#include <cstdio>

int main(int /*argc*/, char** argv) {
  Tcl_FindExecutable(argv[0]);
  const auto address = shell::serve_page("<!DOCTYPE html>\n<title>held</title>\n");
  const auto handed = address ? shell::private_handover(*address) : std::nullopt;
  if (!handed) {
    std::fprintf(stderr, "hold_private_handover: no private hand-off\n");
    return 1;
  }
  std::printf("%s\n", handed->c_str());
  std::fflush(stdout);
  support::serve_until_input_closes();
  shell::stop_preview_server();
  return 0;
}
