#include "route/map_page.hpp"
