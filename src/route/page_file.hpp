#pragma once

#include <filesystem>
#include <string_view>

namespace route {

// Writes `bytes` to a new temporary file beside `target`, syncs it and only then puts
// it in the place of `target`, so that an earlier file stays whole until the new one
// is. The file has the earlier file's permissions (or a new file's) before the first
// byte is in it, and is never open to more. Throws PageError naming `target`; the
// temporary file is removed again.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// A name for the temporary file: hidden, beside `target`, random (a new one each call).
std::filesystem::path temp_sibling(const std::filesystem::path& target);

} // namespace route
