#pragma once

#include <functional>
#include <string>
#include <vector>

namespace route_test {

// A system call that fails at once with `error`, as a file system or a locked-down
// system refuses it.
struct Refusal {
  long call; // SYS_... number
  int error;
};

// Runs `body` in a child process that a seccomp filter forbids the `refused` calls,
// and returns what the body returned, or a line saying how the child ended. A child
// of its own, since a filter cannot be taken back.
std::string run_with_refused_calls(const std::vector<Refusal>& refused,
                                   const std::function<std::string()>& body);

} // namespace route_test
