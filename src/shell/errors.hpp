#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace shell {

// The chosen folder cannot be listed: the message starts with the folder's path.
class FolderError : public std::runtime_error {
public:
  FolderError(const std::filesystem::path& folder, const std::string& reason)
      : std::runtime_error(folder.string() + ": " + reason) {}
};

} // namespace shell
