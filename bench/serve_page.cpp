// Serves a written page through the program's preview server and prints its address;
// serves until standard input closes.
//
//   serve_page PAGE.html
#include "preview/preview_server.hpp"
#include "support/serve_until_input_closes.hpp"

#include <tcl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: serve_page PAGE.html\n");
    return 2;
  }
  Tcl_FindExecutable(argv[0]);
  std::ifstream in(argv[1], std::ios::binary);
  std::string page{std::istreambuf_iterator<char>(in), {}};
  if (!in.is_open() || page.empty()) {
    std::fprintf(stderr, "serve_page: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto address = preview::serve_page(std::move(page), nullptr);
  if (!address) {
    std::fprintf(stderr, "serve_page: no loopback socket\n");
    return 1;
  }
  std::printf("%s\n", address->c_str());
  std::fflush(stdout);
  support::serve_until_input_closes();
  preview::stop_preview_server();
  return 0;
}
