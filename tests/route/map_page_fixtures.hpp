#pragma once

#include "route/geo_types.hpp"

#include <filesystem>
#include <set>
#include <string>

namespace map_page_test {

// Three positions around Munich with their centre, bounds and capture times.
inline route::Route sample_route() {
  return {{{48.1, 11.5}, {48.2, 11.6}, {48.15, 11.4}}, {48.1, 11.5}, {48.05, 11.35},
          {48.25, 11.65}, {2024, 6, 1, 9, 5, 0}, {2024, 6, 2, 17, 45, 30}};
}

// The names in `folder`, so that a temporary file left behind shows.
inline std::set<std::string> entries_of(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

} // namespace map_page_test
