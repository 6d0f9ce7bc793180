/*
 * Drives the window's folder run through WindowTest. Each test stubs the folder chooser, presses
 * the choose button, then reads back the console lines, the progress bar, the message boxes and
 * the recorded browser starts. Expected console text follows listing_order, the order the file
 * system lists a folder, never a sorted one. Later tests check that a failure stops the run and
 * reaches Tcl as an error of its kind, and that names are shown but never run as script. They also
 * check that the browser always gets one address serving the newest page.
 */
#include "shell/folder_run.hpp"
#include "loopback_client.hpp"
#include "window_fixture.hpp"

#include "route/map_page.hpp"
#include "route/path_text.hpp"
#include "route/route_assembly.hpp"
#include "support/temp_folder.hpp"
#include "support/tcl_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell_test {
namespace {

using preview_test::serves_file;

namespace fs = std::filesystem;

using ShellFolderRun = WindowTest;

// Starts with a blank because processed puts it straight after the file name.
const std::string found = " GPS Location information found";
// Also ends in "GPS Location information found", so only the "NO" tells the two apart.
const std::string not_found = " NO GPS Location information found";

// A geotagged photo at a given minute of one morning.
void photo_at(const fs::path& file, int minute) {
  // Latitude 48° and the given minute, longitude 11°30'. The time gets a zero pad, so minute 5
  // gives "2024:06:15 10:05:00".
  write_photo(file, "48/1 " + std::to_string(minute) + "/1 0/1", "11/1 30/1 0/1",
              "2024:06:15 10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00");
}

// processed(1, 2, "a.JPG", true) gives "Processed 1/2: a.JPG GPS Location information found\n".
std::string processed(std::size_t i, std::size_t total, const std::string& name, bool ok) {
  return "Processed " + std::to_string(i) + "/" + std::to_string(total) + ": " + name +
         (ok ? found : not_found) + "\n";
}

TEST(ShellCandidateName, EndsInAnImageExtensionWhateverTheCase) {
  struct Row {
    const char* name;
    bool expected;
  };
  // The rows show that case is ignored and that only the ending counts, with no dot required:
  // "notajpg" and "png" pass, while "photo.jpg " with a trailing blank fails.
  const Row rows[] = {
      {"IMG_0001.JPG", true}, {"photo.jpeg", true},        {"scan.Png", true},
      {"notajpg", true},      {"png", true},               {"Holiday.JpEg", true},
      {"photo.heic", false},  {"photo.jpg.txt", false},    {"travel_route.html", false},
      {"", false},            {"photo.jp", false},         {"photo.jpg ", false},
      {"photo.gif", false},   {"pn", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shell::is_candidate_name(row.name), row.expected);
  }
}

TEST_F(ShellFolderRun, CancellingTheChooserChangesNothing) {
  // An empty answer is what a cancelled chooser returns.
  chooser_returns("");
  EXPECT_EQ(press_choose_folder(), "");

  ASSERT_EQ(chooser_calls().size(), 1u);
  EXPECT_TRUE(chooser_calls()[0].empty()) << "the chooser gets Tk's default options";
  EXPECT_EQ(console_text(), "");
  // The bar keeps its starting maximum of 100 and value 0 when no run takes place.
  EXPECT_EQ(progress_maximum(), "100");
  EXPECT_EQ(progress_value(), "0");
  EXPECT_TRUE(message_boxes().empty());
  EXPECT_TRUE(browser_calls(0).empty());
}

TEST_F(ShellFolderRun, ReadsOnlyCandidatesInListingOrderAndHandsOverThePage) {
  support::TempFolder folder;
  photo_at(folder / "a.JPG", 5);
  write_png_photo(folder / "b.png", "48/1 10/1 0/1", "11/1 35/1 0/1", "2024:06:15 09:00:00");
  support::write_file(folder / "c.txt", "not a photo");
  fs::create_directory(folder / "d");

  // Taken before the run, so the expected lines follow the same order the run sees.
  const auto order = listing_order(folder.path());
  chooser_returns(folder.path().string());
  EXPECT_EQ(press_choose_folder(), "");

  std::string expected;
  std::size_t i = 0;
  for (const std::string& name : order) {
    // Only the two image names count: the text file and the subfolder are neither processed nor
    // part of the total.
    if (name == "a.JPG" || name == "b.png") {
      expected += processed(++i, 2, name, true);
    }
  }
  EXPECT_EQ(console_text(), expected);
  EXPECT_EQ(progress_maximum(), "2");
  EXPECT_EQ(progress_value(), "2");

  const fs::path map_path = folder / "travel_route.html";
  EXPECT_TRUE(fs::is_regular_file(map_path));
  const std::vector<std::vector<std::string>> boxes = {
      {"-icon", "info", "-type", "ok", "-title", "Map Generated", "-message",
       "Map HTML-File: " + map_path.string()}};
  EXPECT_EQ(message_boxes(), boxes);
  const auto browser = browser_calls(1);
  ASSERT_EQ(browser.size(), 1u);
  ASSERT_EQ(browser[0].size(), 1u);
  // The browser gets an address rather than a path; serves_file checks that it delivers the
  // written page.
  EXPECT_TRUE(serves_file(browser[0][0], fs::canonical(map_path)));
  EXPECT_TRUE(no_children_left()) << "the browser's start left a child process behind";
  // Shows that starting the browser left Tcl's own child handling working: exec still gets its
  // output.
  EXPECT_EQ(tcl({"eval", std::string("exec ") + echo_command + " reaped"}), "reaped")
      << "Tcl's exec still waits for its children";
}

TEST_F(ShellFolderRun, KeepsTheFileSystemsOrderWithoutSorting) {
  // On such a system sorted and unsorted orders cannot be told apart, so the test has nothing to
  // show.
  if (folders_list_in_name_order) {
    GTEST_SKIP() << "this system lists every folder in name order: sorted and unsorted look the same";
  }
  support::TempFolder folder;
  // Created neither in name order nor in its reverse, so only an unsorted scan matches.
  for (const char* name : {"p07.jpg", "p02.jpg", "p11.jpg", "p00.jpg", "p05.jpg", "p09.jpg",
                           "p01.jpg", "p10.jpg", "p04.jpg", "p08.jpg", "p03.jpg", "p06.jpg"}) {
    support::write_file(folder / name, ""); // no metadata: read, not found
  }
  const auto order = listing_order(folder.path());
  auto sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // If the listing happens to come out sorted, the check below could not catch a run that sorts.
  ASSERT_NE(order, sorted) << "this file system lists in name order; the test cannot tell";

  chooser_returns(folder.path().string());
  EXPECT_EQ(press_choose_folder(), "");
  std::string expected;
  for (std::size_t i = 0; i < order.size(); ++i) {
    expected += processed(i + 1, order.size(), order[i], false);
  }
  // Every empty file is read but has no metadata, so the run ends with the two lines for no
  // geotagged photo.
  EXPECT_EQ(console_text(), expected + "No geotagged images found.\nNo map to display.\n");
}

TEST_F(ShellFolderRun, LinesOfEveryRunAccumulate) {
  support::TempFolder first;
  photo_at(first / "one.jpg", 1);
  support::TempFolder second;
  photo_at(second / "two.jpg", 2);
  // Position but an empty capture time, so this photo is listed as not found.
  write_photo(second / "three.jpg", "48/1 3/1 0/1", "11/1 30/1 0/1", "");

  const auto second_order = listing_order(second.path());

  chooser_returns(first.path().string());
  EXPECT_EQ(press_choose_folder(), "");
  chooser_returns(second.path().string());
  EXPECT_EQ(press_choose_folder(), "");

  std::string expected = processed(1, 1, "one.jpg", true);
  std::size_t i = 0;
  for (const std::string& name : second_order) {
    // The second run's total is 2; only two.jpg is found.
    expected += processed(++i, 2, name, name == "two.jpg");
  }
  EXPECT_EQ(console_text(), expected);
  // The bar shows the last run only, while the console keeps the lines of both.
  EXPECT_EQ(progress_maximum(), "2");
  EXPECT_EQ(progress_value(), "2");
  EXPECT_EQ(message_boxes().size(), 2u);
  EXPECT_EQ(browser_calls(2).size(), 2u);
}

TEST_F(ShellFolderRun, FolderWithoutPhotosSaysSoAndKeepsTheLastValue) {
  support::TempFolder earlier;
  photo_at(earlier / "one.jpg", 1);
  chooser_returns(earlier.path().string());
  press_choose_folder();
  const std::string before = console_text();
  ASSERT_EQ(progress_value(), "1");

  support::TempFolder empty;
  chooser_returns(empty.path().string());
  EXPECT_EQ(press_choose_folder(), "");

  EXPECT_EQ(console_text(), before + "No geotagged images found.\nNo map to display.\n");
  // The maximum drops to the empty folder's zero candidates, while the value keeps the earlier
  // run's 1.
  EXPECT_EQ(progress_maximum(), "0");
  EXPECT_EQ(progress_value(), "1");
  EXPECT_FALSE(fs::exists(empty / "travel_route.html"));
  EXPECT_EQ(message_boxes().size(), 1u) << "only the earlier run shows a box";
  EXPECT_EQ(browser_calls(1).size(), 1u);
}

TEST_F(ShellFolderRun, PhotoWithoutCaptureTimeIsNotFound) {
  struct Row {
    const char* name;
    bool with_dated_photo;
  };
  // The same undated photo is run alone and then beside a dated one.
  for (const Row row : {Row{"alone", false}, Row{"beside a dated photo", true}}) {
    SCOPED_TRACE(row.name);
    const std::string before = console_text();
    const std::size_t boxes_before = message_boxes().size();
    support::TempFolder folder;
    write_photo(folder / "undated.jpg", "48/1 0/1 0/1", "11/1 0/1 0/1", "");
    if (row.with_dated_photo) {
      photo_at(folder / "dated.jpg", 7);
    }
    const auto order = listing_order(folder.path());
    chooser_returns(folder.path().string());
    EXPECT_EQ(press_choose_folder(), "");

    std::string expected;
    std::size_t i = 0;
    const std::size_t total = row.with_dated_photo ? 2 : 1;
    for (const std::string& name : order) {
      expected += processed(++i, total, name, name == "dated.jpg");
    }
    if (row.with_dated_photo) {
      EXPECT_EQ(console_text(), before + expected);
      EXPECT_EQ(message_boxes().size(), boxes_before + 1);
      // Only the dated photo's position makes the route.
      route::ImageData dated = {{{(48.0 + 7.0 / 60.0) + 0.0 / 3600.0, (11.0 + 30.0 / 60.0) + 0.0 / 3600.0},
                                 {2024, 6, 15, 10, 7, 0}}};
      // The page must match one rendered from the dated photo alone, so the undated photo's
      // position is left out.
      EXPECT_EQ(support::read_file(folder / "travel_route.html"),
                route::render_map_page(route::assemble_route(dated)));
    } else {
      EXPECT_EQ(console_text(),
                before + expected + "No geotagged images found.\nNo map to display.\n");
      EXPECT_EQ(message_boxes().size(), boxes_before);
      EXPECT_FALSE(fs::exists(folder / "travel_route.html"));
    }
  }
}

TEST_F(ShellFolderRun, FailingFileStopsTheRunAndTheNextRunWorks) {
  support::TempFolder folder;
  photo_at(folder / "first.jpg", 1);
  photo_at(folder / "second.jpg", 2);
  photo_at(folder / "third.jpg", 3);
  // A folder with a photo's name is a candidate the reader cannot read, so the run stops there.
  fs::create_directory(folder / "trip.jpg");

  const auto order = listing_order(folder.path());
  chooser_returns(folder.path().string());
  const std::string report = press_choose_folder();

  std::string expected;
  std::size_t done = 0;
  // Expects lines only for candidates listed before trip.jpg, since the run stops at the first
  // failure.
  for (const std::string& name : order) {
    if (name == "trip.jpg") {
      break;
    }
    expected += processed(++done, 4, name, true);
  }
  EXPECT_EQ(console_text(), expected);
  // The total counts all four candidates, including the folder.
  EXPECT_EQ(progress_maximum(), "4");
  EXPECT_EQ(progress_value(), std::to_string(done));
  const std::string prefix = "PhotoError: " + (folder / "trip.jpg").string() + ": ";
  // The report starts with the error kind and the path, and is exactly one line ending in a
  // newline.
  EXPECT_EQ(report.rfind(prefix, 0), 0u) << report;
  EXPECT_EQ(report.find('\n'), report.size() - 1) << "one line: " << report;
  EXPECT_FALSE(fs::exists(folder / "travel_route.html"));
  EXPECT_TRUE(message_boxes().empty());
  EXPECT_TRUE(browser_calls(0).empty());

  support::TempFolder next;
  photo_at(next / "fine.jpg", 9);
  chooser_returns(next.path().string());
  EXPECT_EQ(press_choose_folder(), "");
  // The console keeps the failed run's lines, and the next run appends its own.
  EXPECT_EQ(console_text(), expected + processed(1, 1, "fine.jpg", true));
  EXPECT_EQ(message_boxes().size(), 1u);
  const auto browser = browser_calls(1);
  ASSERT_EQ(browser.size(), 1u);
  ASSERT_EQ(browser[0].size(), 1u);
  EXPECT_TRUE(serves_file(browser[0][0], fs::canonical(next / "travel_route.html")));
}

TEST_F(ShellFolderRun, FailureReachesTclAsAnErrorOfItsKind) {
  struct Row {
    const char* name;
    // Builds the failing case inside the scratch folder and returns the folder to choose.
    std::string (*folder)(const support::TempFolder& scratch);
    const char* kind;
  };
  const Row rows[] = {
      {"a candidate that is a folder",
       [](const support::TempFolder& scratch) {
         fs::create_directory(scratch / "trip.jpg");
         return scratch.path().string();
       },
       "PhotoError"},
      {"a folder that does not exist",
       [](const support::TempFolder& scratch) { return (scratch / "gone").string(); }, "FolderError"},
      {"a page that cannot be written",
       [](const support::TempFolder& scratch) {
         photo_at(scratch / "one.jpg", 1);
         // A folder where the page should go makes writing the page fail after the photo has been
         // read.
         fs::create_directory(scratch / "travel_route.html");
         return scratch.path().string();
       },
       "PageError"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder scratch;
    const std::string folder = row.folder(scratch);
    chooser_returns(folder);
    const std::string console_before = console_text();
    // catch returns 1 for an error and stores the message and the options dictionary in globals.
    EXPECT_EQ(tcl({"catch", ".choose_button invoke", "::message", "::options"}), "1");
    EXPECT_EQ(tcl({"dict", "get", support::text_of(support::get_global(interp(), "options")), "-errorcode"}),
              std::string("ORVELLA ") + row.kind);
    // Every message starts with the chosen folder's path.
    EXPECT_EQ(support::text_of(support::get_global(interp(), "message")).rfind(folder, 0), 0u);
    // A page error comes after the photo lines are written, so only the other kinds leave the
    // console as it was.
    if (std::string(row.kind) != "PageError") {
      EXPECT_EQ(console_text(), console_before);
    }
  }
  EXPECT_TRUE(message_boxes().empty());
}

TEST_F(ShellFolderRun, FolderThatCannotBeListedIsReported) {
  support::TempFolder scratch;
  const fs::path folder = scratch / "gone";
  chooser_returns(folder.string());
  const std::string report = press_choose_folder();
  // A folder that does not exist fails at listing, before any console line or change to the
  // progress maximum.
  EXPECT_EQ(report.rfind("FolderError: " + folder.string() + ": ", 0), 0u) << report;
  EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
  EXPECT_EQ(console_text(), "");
  EXPECT_EQ(progress_maximum(), "100");
  EXPECT_TRUE(message_boxes().empty());
}

TEST_F(ShellFolderRun, NamesAreShownAsTheyAreAndNeverRunAsScript) {
  support::TempFolder work;
  // A folder name that would run a command or read a variable if Tcl evaluated it as script.
  const fs::path folder = work / "[exec touch pwned-folder] $env(HOME) {";
  fs::create_directory(folder);
  struct Name {
    fs::path file;
    std::string shown;
  };
  // Windows names hold no quote or backslash. They can be broken only as UTF-16, which
  // Wine cannot store (tests/wine-limits/lone_surrogate_name.c): a pair stands in.
  const std::string fffd = "\xEF\xBF\xBD";
  std::vector<Name> names;
  const auto add = [&names](fs::path file, std::string shown) { names.push_back({std::move(file), std::move(shown)}); };
  add("[exec touch pwned].jpg", "[exec touch pwned].jpg");
  add("two  blanks .jpg", "two  blanks .jpg");
  // Byte names may hold quotes, backslashes and invalid UTF-8; each invalid byte is shown as one
  // U+FFFD.
  if (names_are_native_bytes) {
    add("{\"$x\\}.png", "{\"$x\\}.png");
    add("caf\xE9 \xFF.jpg", "caf" + fffd + " " + fffd + ".jpg");
  } else {
    add("{$x}[set y].png", "{$x}[set y].png");
    add(std::wstring(L"\u6771\u4EAC \U0001F4F7.jpg"), "\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\xB7.jpg");
  }
  // PNG names get a PNG photo; the rest get a JPEG at minute k.
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].file.extension() == ".png") {
      write_png_photo(folder / names[k].file, "48/1 20/1 0/1", "11/1 0/1 0/1", "2024:06:15 08:00:00");
    } else {
      photo_at(folder / names[k].file, static_cast<int>(k));
    }
  }
  const auto order = listing_order(folder);
  const fs::path cwd = fs::current_path();
  // The working folder becomes work, so any relative "touch pwned" that ran would leave its file
  // there.
  fs::current_path(work.path());

  // Passed as path_text, the UTF-8 form Tk's chooser would give.
  chooser_returns(route::path_text(folder));
  const std::string report = press_choose_folder();
  fs::current_path(cwd);
  EXPECT_EQ(report, "");

  std::string expected;
  std::size_t i = 0;
  for (const std::string& name : order) {
    const auto named = std::find_if(names.begin(), names.end(),
                                    [&](const Name& n) { return route::path_text(n.file) == name; });
    ASSERT_NE(named, names.end()) << name;
    // Four names on every system: the two shared ones plus two that depend on the platform.
    expected += processed(++i, 4, named->shown, true);
  }
  EXPECT_EQ(console_text(), expected);
  // None of the embedded commands ran, in either the working folder or the photo folder.
  EXPECT_FALSE(fs::exists(work / "pwned"));
  EXPECT_FALSE(fs::exists(work / "pwned-folder"));
  EXPECT_FALSE(fs::exists(folder / "pwned"));

  const fs::path map_path = folder / "travel_route.html";
  ASSERT_EQ(message_boxes().size(), 1u);
  // The box shows the path as text, including the script-like folder name.
  EXPECT_EQ(message_boxes()[0].back(), "Map HTML-File: " + route::path_text(map_path));
  const auto browser = browser_calls(1);
  ASSERT_EQ(browser.size(), 1u);
  ASSERT_EQ(browser[0].size(), 1u);
  EXPECT_TRUE(serves_file(browser[0][0], fs::canonical(map_path)));
}

TEST_F(ShellFolderRun, BrowserThatCannotStartIsNotReported) {
  support::TempFolder folder;
  photo_at(folder / "p.jpg", 1);
  chooser_returns(folder.path().string());
  std::string report;
  {
    // Only while this object lives can the browser not be started.
    NoBrowserAvailable no_browser;
    report = press_choose_folder();
  }

  // A browser that fails to start produces no report, yet the box is still shown and no child
  // process is left behind.
  EXPECT_EQ(report, "");
  EXPECT_EQ(message_boxes().size(), 1u);
  EXPECT_TRUE(no_children_left());
  EXPECT_TRUE(browser_calls(0).empty());
}

TEST_F(ShellFolderRun, TextTypedIntoTheAreasDoesNotChangeARun) {
  tcl({".information", "insert", "1.0", "my notes "});
  tcl({".console_output", "insert", "end", "typed [here]"});
  support::TempFolder folder;
  photo_at(folder / "p.jpg", 1);
  chooser_returns(folder.path().string());
  EXPECT_EQ(press_choose_folder(), "");

  // The run appends after the typed console text and leaves the information area alone.
  EXPECT_EQ(console_text(), "typed [here]" + processed(1, 1, "p.jpg", true));
  EXPECT_EQ(tcl({".information", "get", "1.0", "1.9"}), "my notes ");
  EXPECT_EQ(message_boxes().size(), 1u);
}

TEST_F(ShellFolderRun, BrowserGetsThePageAtTheResolvedPathAndTheBoxThePathAsChosen) {
  struct Row {
    const char* name;
    const char* folder_name;
    bool through_link;
  };
  // A question mark cannot be in a Windows name.
  std::vector<Row> rows = {
      {"plain", "trip", false},
      {"blanks and reserved characters", names_are_native_bytes ? "Trip #3 at 100% ?" : "Trip #3 at 100% (1)", false}};
  // The linked row runs second, between the plain row and the one with reserved characters.
  if (symbolic_links_for_everyone) {
    rows.insert(rows.begin() + 1, Row{"through a symbolic link", "real trip", true});
  }
  std::string first_address;
  // Incremented before each use, so the rows get minutes 5, 6 and 7 and their pages differ.
  int minute = 4;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder work;
    const fs::path real = work / row.folder_name;
    fs::create_directory(real);
    // A position of its own, so that each run's page differs from the one before.
    photo_at(real / "p.jpg", ++minute);
    fs::path chosen = real;
    if (row.through_link) {
      chosen = work / "link to trip";
      // The run goes through the link, while the page is checked at the real folder.
      fs::create_directory_symlink(real, chosen);
    }
    const std::size_t boxes_before = message_boxes().size();
    chooser_returns(chosen.string());
    EXPECT_EQ(press_choose_folder(), "");

    ASSERT_EQ(message_boxes().size(), boxes_before + 1);
    // The box names the path as chosen, through the link when there is one.
    EXPECT_EQ(message_boxes().back().back(), "Map HTML-File: " + (chosen / "travel_route.html").string());
    const auto calls = browser_calls(boxes_before + 1);
    ASSERT_EQ(calls.size(), boxes_before + 1);
    // Every run hands over the same address, which now serves this run's page.
    for (const auto& call : calls) {
      ASSERT_EQ(call.size(), 1u);
      if (first_address.empty()) {
        first_address = call[0];
      }
      EXPECT_EQ(call[0], first_address);
    }
    // The shared address must now serve this run's page at its resolved path.
    EXPECT_TRUE(serves_file(first_address, fs::canonical(work.path()) / row.folder_name / "travel_route.html"));
  }
}

// The window as a service or `env -i` starts it: a locale that names no codeset.
class ShellFolderRunInTheCLocale : public WindowTest {
protected:
  // LC_ALL is set before Tcl is initialised and before the window starts, so both see the C
  // locale. The encoding Tcl picks is saved for TearDown.
  void SetUp() override {
    const char* before = std::getenv("LC_ALL");
    // An empty optional records that LC_ALL was unset, so TearDown can pass null rather than set
    // it.
    saved_lc_all_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    set_environment("LC_ALL", "C");
    Tcl_FindExecutable(nullptr);
    saved_encoding_ = Tcl_GetEncodingName(nullptr);
    WindowTest::SetUp();
  }
  // Undoes SetUp in reverse: the window closes first, then the encoding and LC_ALL are put back.
  void TearDown() override {
    WindowTest::TearDown();
    Tcl_SetSystemEncoding(nullptr, saved_encoding_.c_str());
    set_environment("LC_ALL", saved_lc_all_ ? saved_lc_all_->c_str() : nullptr);
  }

private:
  std::optional<std::string> saved_lc_all_;
  std::string saved_encoding_;
};

TEST_F(ShellFolderRunInTheCLocale, FolderTypedIntoTheChooserIsFoundByItsUtf8Name) {
  struct Row {
    const char* name;
    const char* folder_name;
  };
  const Row rows[] = {
      {"Latin", "Fotos Z\xC3\xBCrich"},
      {"Latin and CJK", "Fotos Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC"},
      {"ASCII with reserved characters", "Trip #1 (copy)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder work;
    // Built from the UTF-8 bytes of the name, so the folder on disk has that name whatever the
    // locale.
    const fs::path folder = utf8_path(work.path(), row.folder_name);
    fs::create_directory(folder);
    photo_at(folder / "p.jpg", 7);
    const std::size_t boxes_before = message_boxes().size();
    // What Tk's chooser gives for a typed name: its UTF-8, whatever the locale.
    chooser_returns(route::path_text(folder));
    EXPECT_EQ(press_choose_folder(), "");

    // ends_with, because the console keeps the lines of earlier rows.
    EXPECT_TRUE(console_text().ends_with(processed(1, 1, "p.jpg", true))) << console_text();
    EXPECT_TRUE(fs::exists(folder / "travel_route.html"));
    ASSERT_EQ(message_boxes().size(), boxes_before + 1);
    EXPECT_EQ(message_boxes().back().back(), "Map HTML-File: " + route::path_text(folder / "travel_route.html"));
  }
}

} // namespace
} // namespace shell_test
