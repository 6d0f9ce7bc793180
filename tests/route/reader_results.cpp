// Prints what the photo reader makes of every file in the given folders: one block
// per file, in name order, with the file's name, the outcome, the position in hex
// (exact to the bit), the capture time and the failure message. The folder part of
// the path is left out of messages, so that the output does not depend on where the
// tree is checked out. Its output over the kept files is compared with
// tests/data/reader_results.txt on every system the suite runs on, so that one
// version of Exiv2 cannot read a photo differently from another unnoticed.
//
//   reader_results FOLDER...
#include "photo_report.hpp"
#include "route/path_text.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string without(std::string text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: reader_results FOLDER...\n";
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const fs::path folder = argv[i];
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // Windows joins the folder and the name with a backslash.
    const std::string folder_text = route::path_text(folder);
    for (const fs::path& file : files) {
      // The second line of a report is the memory growth, which is not compared.
      const std::string report = route_test::read_and_report(file, [] { return 0L; });
      const auto kind_end = report.find('\n');
      const auto growth_end = report.find('\n', kind_end + 1);
      std::cout << "== " << folder.filename().string() << "/" << file.filename().string() << "\n"
                << report.substr(0, kind_end + 1)
                << without(without(report.substr(growth_end + 1), folder_text + "/"),
                           folder_text + "\\")
                << "\n";
    }
  }
  return std::cout.good() ? 0 : 1;
}
