// Serves a page as a run of the program does, prints the address the browser would
// get, and serves until standard input closes: a program run that a script can
// look at from outside (another network namespace, another user).
#include "preview/preview_server.hpp"
#include "support/serve_until_input_closes.hpp"

#include <tcl.h>

#include <cstdio>

int main(int /*argc*/, char** argv) {
  Tcl_FindExecutable(argv[0]);
  const auto address = preview::serve_page("<!DOCTYPE html>\n<title>held</title>\n", nullptr);
  if (!address) {
    std::fprintf(stderr, "hold_preview: no loopback preview\n");
    return 1;
  }
  std::printf("%s\n", address->c_str());
  std::fflush(stdout);
  support::serve_until_input_closes();
  preview::stop_preview_server();
  return 0;
}
