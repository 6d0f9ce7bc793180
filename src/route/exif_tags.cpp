#include "route/exif_tags.hpp"
