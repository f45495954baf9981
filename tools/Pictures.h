// The two pictures the overlay draws: the car hitbox seen from above and the red arrow.
#pragma once

#include "Raster.h"

namespace pictures {

// 300 x 480, nose up. The overlay centres the arrow on (149, 253), so the car is built around
// that point.
raster::Image hitbox();

// 100 x 400, pointing up; the overlay draws it scaled down to 25 x 100 by default.
raster::Image arrow();

}  // namespace pictures
