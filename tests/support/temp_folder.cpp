#include "support/temp_folder.hpp"
