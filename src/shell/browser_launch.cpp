#include "shell/browser_launch.hpp"
