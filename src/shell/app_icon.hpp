#pragma once

#include <cstddef>
#include <string_view>

namespace shell {

namespace icon_data {
// PNG files rendered from data/icons at build time.
extern const char app_icon_64_data[];
extern const std::size_t app_icon_64_size;
extern const char app_icon_32_data[];
extern const std::size_t app_icon_32_size;
} // namespace icon_data

// The program's icon as PNG files, for the window manager (`wm iconphoto`).
inline std::string_view app_icon_png_64() {
  return {icon_data::app_icon_64_data, icon_data::app_icon_64_size};
}
inline std::string_view app_icon_png_32() {
  return {icon_data::app_icon_32_data, icon_data::app_icon_32_size};
}

} // namespace shell
