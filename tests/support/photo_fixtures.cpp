#include "support/photo_fixtures.hpp"
