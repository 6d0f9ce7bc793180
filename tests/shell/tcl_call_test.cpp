/*
 * Tests the Tcl bridge against a bare interpreter that SetUp creates and TearDown deletes for each
 * test. Words given to shell::call arrive as separate Tcl words and are never parsed as script. An
 * ObjRef counts references the way a shared pointer does. An exception thrown from a command body
 * becomes a Tcl error whose -errorcode names its kind, and report_failure turns that code back
 * into a kind name on stderr.
 */
#include "shell/tcl_call.hpp"

#include "route/errors.hpp"
#include "shell/errors.hpp"
#include "shell/failure_report.hpp"
#include "window_fixture.hpp"
#include "support/tcl_values.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace shell_test {
namespace {

// A plain Tcl interpreter, without Tk.
class ShellTclCall : public ::testing::Test {
protected:
  void SetUp() override {
    // Tcl_FindExecutable sets up Tcl's process-wide state, which must exist before the first
    // interpreter is created.
    Tcl_FindExecutable(nullptr);
    interp_ = Tcl_CreateInterp();
  }
  void TearDown() override { Tcl_DeleteInterp(interp_); }

  Tcl_Interp* interp_ = nullptr;
};

// Each word holds something the Tcl parser would act on inside a script: a command substitution, a
// variable reference, a brace or quote, a separator followed by a command, a lone backslash, an
// empty word, a newline, a comment mark and non-ASCII UTF-8.
const char* const awkward_words[] = {
    "[exec touch pwned]", "{\"$x\\}", "$env(HOME)", "a b  c", "; set hacked 1", "\\", "}", "{",
    "\"", "", "caf\xC3\xA9 \xEF\xBF\xBD", "line\nbreak", "#comment",
};

TEST_F(ShellTclCall, EveryWordArrivesAsItIs) {
  for (const char* word : awkward_words) {
    SCOPED_TRACE(word);
    EXPECT_EQ(shell::call(interp_, {"string", "cat", word}), word);
    // Building a list and counting it shows that each word stays one element, so "a b  c" counts
    // as 1 and not 3.
    EXPECT_EQ(shell::call(interp_, {"llength", shell::call(interp_, {"list", word, word})}), "2");
    shell::set_global(interp_, "value", word);
    EXPECT_EQ(support::text_of(support::get_global(interp_, "value")), word);
  }
  // If "; set hacked 1" had been evaluated as script, the variable would exist.
  EXPECT_EQ(shell::call(interp_, {"info", "exists", "hacked"}), "0");
}

TEST_F(ShellTclCall, AFailingCommandThrowsItsMessage) {
  EXPECT_EQ(shell::call(interp_, {"expr", 40, "+", 2}), "42");
  try {
    shell::call(interp_, {"error", "it [broke]"});
    FAIL() << "no TclError";
  } catch (const shell::TclError& failure) {
    EXPECT_STREQ(failure.what(), "it [broke]");
  }
  EXPECT_THROW(support::get_global(interp_, "never_set"), shell::TclError);
}

TEST_F(ShellTclCall, WordsKeepTheirReferencesBalanced) {
  const shell::ObjRef word = shell::make_obj("kept");
  ASSERT_EQ(word.get()->refCount, 1);
  shell::call(interp_, {"set", "holder", word});
  shell::call(interp_, {"list"}); // the result of `set` held one more
  EXPECT_EQ(word.get()->refCount, 2) << "the variable holds the second reference";
  shell::call(interp_, {"unset", "holder"});
  EXPECT_EQ(word.get()->refCount, 1);
  {
    const shell::ObjRef copy = word;
    EXPECT_EQ(word.get()->refCount, 2);
  }
  EXPECT_EQ(word.get()->refCount, 1);
}

TEST_F(ShellTclCall, ExceptionsBecomeTclErrorsOfTheirKind) {
  struct Row {
    const char* name;
    std::function<void()> body;
    const char* code;
    const char* message;
    bool names_of_bytes_only = false;
  };
  // File errors report their path, a colon and the reason; any other std::exception gets the code
  // ORVELLA Error, and a thrown value that is not an exception gets ORVELLA UnknownError with a
  // fixed text.
  const Row rows[] = {
      {"photo", [] { throw route::PhotoError("/p/trip.jpg", "cannot open"); }, "ORVELLA PhotoError",
       "/p/trip.jpg: cannot open"},
      {"page", [] { throw route::PageError("/p/travel_route.html", "disk full"); }, "ORVELLA PageError",
       "/p/travel_route.html: disk full"},
      {"folder", [] { throw shell::FolderError("/p", "cannot list the folder"); }, "ORVELLA FolderError",
       "/p: cannot list the folder"},
      {"tcl", [] { throw shell::TclError("bad window path name"); }, "ORVELLA TclError",
       "bad window path name"},
      {"other", [] { throw std::out_of_range("index 7"); }, "ORVELLA Error", "index 7"},
      {"not an exception", [] { throw 7; }, "ORVELLA UnknownError", "unknown failure"},
      // Linux only: a Windows name is UTF-16, so no path text there holds bytes that are not UTF-8.
      {"broken name", [] { throw route::PhotoError("/p/caf\xE9.jpg", "cannot open"); }, "ORVELLA PhotoError",
       "/p/caf\xEF\xBF\xBD.jpg: cannot open", true},
  };
  for (const Row& row : rows) {
    if (row.names_of_bytes_only && !names_are_native_bytes) {
      continue;
    }
    SCOPED_TRACE(row.name);
    // The same command name is registered again for each row, and the lambda captures the current
    // row.
    shell::create_command(interp_, "failing", [&row](std::span<Tcl_Obj* const>) { row.body(); });
    // catch returns 1 on error and stores the message and the options dictionary in globals, which
    // is where -errorcode is read from.
    EXPECT_EQ(shell::call(interp_, {"catch", "failing", "::message", "::options"}), "1");
    EXPECT_EQ(support::text_of(support::get_global(interp_, "message")), row.message);
    EXPECT_EQ(shell::call(interp_, {"dict", "get", support::get_global(interp_, "options"), "-errorcode"}),
              row.code);
  }
}

TEST_F(ShellTclCall, CommandsGetTheirWordsAndSucceedWithAnEmptyResult) {
  std::vector<std::string> seen;
  // The span holds only the words after the command name, so seen gets "[x]" and "a b" but not
  // "collect".
  shell::create_command(interp_, "collect", [&seen](std::span<Tcl_Obj* const> args) {
    for (Tcl_Obj* arg : args) {
      seen.push_back(shell::text_of(arg));
    }
  });
  EXPECT_EQ(shell::call(interp_, {"collect", "[x]", "a b"}), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"[x]", "a b"}));

  shell::create_command(interp_, "no_args", [](std::span<Tcl_Obj* const> args) {
    shell::expect_no_args("no_args", args);
  });
  EXPECT_EQ(shell::call(interp_, {"no_args"}), "");
  // expect_no_args rejects the extra word, and call raises the resulting Tcl error as TclError.
  EXPECT_THROW(shell::call(interp_, {"no_args", "extra"}), shell::TclError);
}

TEST_F(ShellTclCall, FailureReportNamesTheKindFromTheErrorCode) {
  struct Row {
    const char* name;
    const char* options;
    const char* expected;
  };
  // Only a code whose first element is ORVELLA supplies the kind, taken from its second element;
  // any other code, no code at all, or options that do not parse as a dictionary all report
  // TclError.
  const Row rows[] = {
      {"program failure", "-code 1 -errorcode {ORVELLA PhotoError}", "PhotoError: it broke\n"},
      {"page failure", "-errorcode {ORVELLA PageError} -code 1", "PageError: it broke\n"},
      {"Tcl's own code", "-code 1 -errorcode {POSIX ENOENT {no such file}}", "TclError: it broke\n"},
      {"no code", "-code 1", "TclError: it broke\n"},
      {"not a dictionary", "{", "TclError: it broke\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const shell::ObjRef options = shell::make_obj(row.options);
    StderrCapture errors;
    shell::report_failure("it broke", options.get());
    EXPECT_EQ(errors.finish(), row.expected);
  }
}

} // namespace
} // namespace shell_test
