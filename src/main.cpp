/*
 * Starts the program's interpreter, builds the main window with select_folder as its folder action
 * and runs the event loop. A failure is reported, the interpreter is stopped and the program exits
 * with 1.
 */
#include "shell/folder_run.hpp"
#include "shell/main_window.hpp"
#include "shell/startup_report.hpp"
#include "shell/tcl_interp.hpp"
#include "shell/tcl_setup.hpp"

#include <exception>

// Takes no arguments: anything after argv[0] is ignored.
int main(int /*argc*/, char** argv) {
  shell::connect_error_stream();
  try {
    shell::start_interp(argv[0]);
    shell::build_main_window(shell::select_folder);
    shell::run_event_loop();
    shell::stop_interp();
  } catch (const std::exception& failure) {
    shell::report_startup_failure(failure.what());
    shell::stop_interp();
    return 1;
  }
  return 0;
}
