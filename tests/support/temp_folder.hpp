#pragma once

#include <filesystem>
#include <string>

namespace support {

// A fresh folder under the system's temp directory, removed with everything in it
// when the object goes away.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// A new folder of its own under the system's temp directory.
std::filesystem::path create_unique_temp_folder();

// Writes `bytes` to `file`, replacing it.
void write_file(const std::filesystem::path& file, const std::string& bytes);

// The whole content of `file`.
std::string read_file(const std::filesystem::path& file);

} // namespace support
