#pragma once

#include <string_view>

namespace shell {

// The help text shown in the `information` area, ending with a newline.
extern const std::string_view information_text;

// Builds the main window's ten widgets in order, packs them and fills in the
// help text; registers `select_folder` as the button's command. Throws TclError.
void build_main_window();

} // namespace shell
