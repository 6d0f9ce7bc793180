#include "shell/map_handoff.hpp"
