#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace support {

// How a program started by run_bounded ended.
struct BoundedRun {
  // False when it outlasted its bound and was killed, with every process of its group.
  bool ended_in_time = false;
  // True when processes it started were still running `grace` after it ended, or still
  // held its output at the bound (they were then killed): a helper that outlives the
  // run that started it.
  bool left_processes_running = false;
  // "exit status N", "killed by signal N (...)" or what the bound ended.
  std::string how_it_ended;
  // Its standard output and standard error, interleaved as written.
  std::string output;

  bool succeeded() const { return ended_in_time && how_it_ended == "exit status 0"; }
};

// Runs `argv` (found on PATH) with `input` on its standard input, in a process group of
// its own, and waits at most `bound` for it and `grace` more for what it started, so
// that a program whose helper never leaves fails the test instead of hanging it.
BoundedRun run_bounded(const std::vector<std::string>& argv, const std::string& input,
                       std::chrono::milliseconds bound,
                       std::chrono::milliseconds grace = std::chrono::seconds(5));

// One line for a test's failure message: what ran, how it ended and what it wrote.
std::string describe(const std::vector<std::string>& argv, const BoundedRun& run,
                     std::chrono::milliseconds bound);

} // namespace support
