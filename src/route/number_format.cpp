#include "route/number_format.hpp"
