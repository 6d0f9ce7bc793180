#pragma once

#include <chrono>
#include <filesystem>

namespace shell_test {

// How long a browser start takes at most to leave its record, on a busy machine:
// the time a test waits for a start that must not come.
extern const std::chrono::milliseconds browser_start_bound;

// Makes every later browser start of this process leave a record of its arguments
// in `log`, one file per start; each test has a folder of its own.
void record_browser_calls_in(const std::filesystem::path& log);

// Points file descriptor 2 at `file` and gives a descriptor of the old target.
int redirect_stderr_to(const std::filesystem::path& file);
// Points file descriptor 2 back at what `saved` refers to, and closes `saved`.
void restore_stderr(int saved);

} // namespace shell_test
