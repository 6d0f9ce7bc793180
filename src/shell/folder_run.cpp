#include "shell/folder_run.hpp"
