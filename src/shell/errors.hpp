#pragma once

#include "route/path_text.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace shell {

// The chosen folder cannot be listed: the message starts with the folder's path.
// path_text, since a Windows name with a lone surrogate has no string() form.
class FolderError : public std::runtime_error {
public:
  FolderError(const std::filesystem::path& folder, const std::string& reason)
      : std::runtime_error(route::path_text(folder) + ": " + reason) {}
};

} // namespace shell
