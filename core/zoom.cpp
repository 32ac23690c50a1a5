/*
 * Clamps and rounds zoom requests, but only range-tests stored values, which it never alters.
 */
#include "core/zoom.h"

#include <algorithm>
#include <cmath>

namespace quillory {

double roundedZoom(double wanted) {
  if (!(wanted >= 0.5)) return 0.5;  // NaN included
  // Clamping comes first, so infinity gives 3.0; 1.26 goes to 12.6, then 13, then 1.3.
  return std::round(std::min(wanted, 3.0) * 10.0) / 10.0;
}

bool storedZoomApplies(double stored) { return stored >= 0.5 && stored <= 3.0; }

}  // namespace quillory
