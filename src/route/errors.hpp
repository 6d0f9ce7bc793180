#pragma once

#include "route/path_text.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace route {

// A photo that cannot be read: the message starts with the file's path.
class PhotoError : public std::runtime_error {
public:
  PhotoError(const std::filesystem::path& file, const std::string& reason)
      : std::runtime_error(path_text(file) + ": " + reason) {}
};

// A fault found inside a metadata block, whose file the finder does not know:
// the reader passes it on as a PhotoError naming the file.
class MetadataFault : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The map page could not be written: the message starts with the page's path.
class PageError : public std::runtime_error {
public:
  PageError(const std::filesystem::path& file, const std::string& reason)
      : std::runtime_error(path_text(file) + ": " + reason) {}
};

} // namespace route
