#include "support/bounded_run.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <unistd.h>

namespace shell_test {
namespace {

using ShellMainWindow = WindowTest;

// What an X client prints about this display, within a bound; empty (and a failure
// that says how it ended) when it fails.
std::string x_client_output(const std::vector<std::string>& command) {
  const std::chrono::seconds bound(20);
  const support::BoundedRun run = support::run_bounded(command, "", bound);
  if (!run.succeeded()) {
    ADD_FAILURE() << support::describe(command, run, bound);
    return "";
  }
  return run.output;
}

TEST_F(ShellMainWindow, ShowsTheProgramsIconAtBothSizes) {
  // What a window manager reads: the _NET_WM_ICON property of the toplevel that
  // Tk wraps around ".", the parent of its window.
  const std::string tree = x_client_output({"xwininfo", "-tree", "-id", tcl({"winfo", "id", "."})});
  const std::string marker = "Parent window id: ";
  const std::size_t at = tree.find(marker);
  ASSERT_NE(at, std::string::npos) << tree;
  const std::string wrapper = tree.substr(at + marker.size(), tree.find(' ', at + marker.size()) - at - marker.size());
  const std::string property =
      x_client_output({"xprop", "-id", wrapper, "-notype", "_NET_WM_ICON"});
  EXPECT_NE(property.find("Icon (64 x 64)"), std::string::npos) << property.substr(0, 200);
  EXPECT_NE(property.find("Icon (32 x 32)"), std::string::npos) << property.substr(0, 200);
  for (const int size : {64, 32}) {
    const std::string image = "orvella_icon_" + std::to_string(size);
    SCOPED_TRACE(image);
    EXPECT_EQ(tcl({"image", "width", image}), std::to_string(size));
    EXPECT_EQ(tcl({"image", "height", image}), std::to_string(size));
  }
}

// A second Tk application on the same display first proves that `send` works there
// (it reaches a third application of its own), then sends a marking script to every
// application registered on the display. Other window tests' processes may be
// registered for a moment too; the mark is a variable named after this process,
// so only a script run here would set it.
TEST_F(ShellMainWindow, OtherClientsCannotSendScriptsToIt) {
  EXPECT_EQ(tcl({"info", "commands", "send"}), "");

  const std::string mark = "::orvella_send_probe_" + std::to_string(::getpid());
  // Every wait in it is the event loop's, bounded by a timer: a synchronous `send`
  // waits for X events alone, for good when the other side never answers. Its helper
  // leaves when `send exit` reaches it and also when its input closes, so that a
  // failing `send` ends the script (and its `close`) within seconds, saying why.
  const std::string sender = R"(
    package require Tk
    wm withdraw .
    set target orvella_send_target_[pid]
    set helper [open |[list [info nameofexecutable]] w]
    puts $helper [list package require Tk]
    puts $helper [list tk appname $target]
    # One line, the last, so that its input handler takes no line meant for its shell.
    puts $helper [join {
      {wm withdraw .}
      {fconfigure stdin -blocking 0}
      {fileevent stdin readable {if {[gets stdin line] < 0 && [eof stdin]} exit}}
      {vwait forever}
    } "; "]
    flush $helper
    set why "it did not register on the display within 5 s"
    proc ask {} {
      global target why
      if {[lsearch -exact [winfo interps] $target] >= 0} {
        set reply [list send -async [tk appname] {set ::answer [expr {6 * 7}]}]
        if {[catch {send -async $target $reply} result]} {
          set why "send failed: $result"
        } else {
          set why "it registered but did not answer within 5 s"
        }
      }
      after 100 ask
    }
    after 5000 {set ::answer ""}
    ask
    vwait ::answer
    if {$::answer eq ""} {
      puts "send to a helper application does not work here: $why"
    } else {
      puts "send works: $::answer"
    }
    flush stdout
    catch {send -async $target exit}
    close $helper
    if {$::answer eq ""} {
      exit 1
    }
    foreach name [winfo interps] {
      if {$name ne [tk appname] && $name ne $target} {
        catch {send -async $name [list set )" + mark + R"( 1]}
      }
    }
    update
    exit
  )";
  const std::vector<std::string> command = {"tclsh8.6"};
  const std::chrono::seconds bound(30);
  const support::BoundedRun run = support::run_bounded(command, sender, bound);
  ASSERT_TRUE(run.succeeded() && !run.left_processes_running)
      << support::describe(command, run, bound);
  EXPECT_EQ(run.output, "send works: 42\n");

  // Tk's `update` syncs with the X server, so a script the sender delivered here
  // has arrived by now and runs inside this call.
  tcl({"update"});
  EXPECT_EQ(tcl({"info", "exists", mark}), "0");
}

} // namespace
} // namespace shell_test
