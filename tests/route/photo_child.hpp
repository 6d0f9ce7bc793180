#pragma once

#include <filesystem>
#include <string>

namespace route_test {

struct ChildRun {
  bool ended_normally = false;
  // What read_and_report gave in the child.
  std::string report;
  // How a child that did not end normally ended: a signal, an exit status, a timeout.
  std::string how_it_ended;
};

// Reads `file` in a child process of its own, with a time limit and, where the
// system can, a bound on its address space, so that a crash or a runaway
// allocation ends the child only.
ChildRun read_in_child_process(const std::filesystem::path& file);

} // namespace route_test
