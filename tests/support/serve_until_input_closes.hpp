#pragma once

#include <tcl.h>

namespace support {

// Runs Tcl's event loop, and with it the preview server, until standard input closes.
inline void serve_until_input_closes() {
  static bool input_open = true;
  Tcl_Channel input = Tcl_GetStdChannel(TCL_STDIN);
  Tcl_SetChannelOption(nullptr, input, "-blocking", "0");
  Tcl_CreateChannelHandler(
      input, TCL_READABLE,
      [](ClientData data, int /*mask*/) {
        char byte = 0;
        const auto channel = static_cast<Tcl_Channel>(data);
        if (Tcl_Read(channel, &byte, 1) <= 0 && !Tcl_InputBlocked(channel)) {
          input_open = false;
        }
      },
      input);
  while (input_open) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
}

} // namespace support
