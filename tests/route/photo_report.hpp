#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace route_test {

// Reads `file` and describes the outcome in lines: the kind ("result", "photo_error",
// "other_exception"), `memory_growth_kb()` measured after the read, the position
// ("%a %a" or "absent"), the capture time (six numbers or "absent"), then the message.
std::string read_and_report(const std::filesystem::path& file,
                            const std::function<long()>& memory_growth_kb);

} // namespace route_test
