#include "route/photo_geotags.hpp"
