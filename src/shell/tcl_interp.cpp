#include "shell/tcl_interp.hpp"
