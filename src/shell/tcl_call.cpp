#include "shell/tcl_call.hpp"
