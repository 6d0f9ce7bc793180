#include "route/capture_time.hpp"
