#include "route/route_assembly.hpp"
