// Reads the photo named by its one argument and writes read_and_report's lines to
// standard output: the child process of the hostile-input cases on Windows.
#include "photo_report.hpp"

#include <windows.h>
#include <psapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

PROCESS_MEMORY_COUNTERS memory_now() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

} // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    std::fputs("usage: photo_read_child FILE\n", stderr);
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  const SIZE_T before = memory_now().WorkingSetSize;
  const std::string report = route_test::read_and_report(argv[1], [before] {
    return static_cast<long>((memory_now().PeakWorkingSetSize - before) / 1024);
  });
  std::fwrite(report.data(), 1, report.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 3;
}
