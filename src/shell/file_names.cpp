#include "shell/file_names.hpp"
