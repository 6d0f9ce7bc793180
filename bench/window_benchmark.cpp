// A full run of a photo folder in the real window, against its floor: the
// window's own mandatory work per file (the console line, the progress value and
// `update idletasks`, with nothing read) plus the raw reads (open, read the first
// 64 KiB, close). Needs a display; scripts/bench.sh gives it Xvfb.
//
//   window_benchmark FOLDER [RUNS]
#include "bench_support.hpp"
#include "shell/folder_run.hpp"
#include "shell/main_window.hpp"
#include "shell/tcl_call.hpp"
#include "shell/tcl_interp.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::seconds_since;

// Empties the console text widget from its first character to its end, sets progress back to zero
// and redraws, so that each timed pass starts from an empty window and lines left over from the
// last pass do not make appends costlier.
void clear_window() {
  shell::call(shell::program_interp_or_throw(), {shell::widget::console_output, "delete", "1.0", "end"});
  shell::set_progress_value(0);
  shell::redraw_pending();
}

// Does the window's per-file work of a run with no photo read: one progress value, one console
// line and one redraw per name, so its time is the floor that generate_map's window updates cannot
// go below.
void window_floor(const std::vector<std::filesystem::path>& names) {
  const std::size_t total = names.size();
  shell::set_progress_maximum(total);
  // Counts from 1 so that the last file sets progress to its maximum. For 10 names, the first line
  // reads "Processed 1/10: " followed by names[0].
  for (std::size_t i = 1; i <= total; ++i) {
    shell::set_progress_value(i);
    shell::append_console_line("Processed " + std::to_string(i) + "/" + std::to_string(total) +
                               ": " + names[i - 1].string() + " GPS Location information found");
    shell::redraw_pending();
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_benchmark FOLDER [RUNS]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  try {
    shell::start_interp(argv[0]);
    // The window is built and drawn once before any timing, so its first draw is not counted in
    // the first pass.
    shell::build_main_window(shell::select_folder);
    shell::redraw_pending();
    // The console lines use the names as listed, while the raw reads need paths joined to the
    // folder.
    const std::vector<std::filesystem::path> names = shell::list_candidates(folder);
    std::vector<std::filesystem::path> files;
    for (const auto& name : names) files.push_back(folder / name);

    std::vector<double> window_times, read_times, run_times;
    for (int run = 0; run < runs; ++run) {
      clear_window();
      auto start = Clock::now();
      window_floor(names);
      window_times.push_back(seconds_since(start));

      start = Clock::now();
      bench::raw_reads(files);
      read_times.push_back(seconds_since(start));

      clear_window();
      start = Clock::now();
      shell::generate_map(folder);
      run_times.push_back(seconds_since(start));
    }
    shell::stop_interp();

    const double n = static_cast<double>(names.size());
    const double window_us = median(window_times) / n * 1e6;
    const double read_us = median(read_times) / n * 1e6;
    const double run_us = median(run_times) / n * 1e6;
    std::printf("photos\t%zu\n", names.size());
    std::printf("window floor (line, progress, update idletasks)\t%.1f us/photo\n", window_us);
    std::printf("raw reads (open, read 64 KiB, close)\t%.1f us/photo\n", read_us);
    // The full run is compared with the sum of both floors. For a window floor of 40 us, raw reads
    // of 10 us and a full run of 75 us, it prints 1.50x.
    std::printf("full run (generate_map)\t%.1f us/photo\t%.2fx floor\n", run_us,
                run_us / (window_us + read_us));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "window_benchmark: %s\n", failure.what());
    return 1;
  }
  return 0;
}
