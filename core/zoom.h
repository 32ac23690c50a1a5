#pragma once
namespace quillory {
// A zoom request brought to whole tenths within 0.5 ... 3.0.
double roundedZoom(double wanted);
// A stored zoom is applied only within 0.5 ... 3.0 inclusive.
bool storedZoomApplies(double stored);
}  // namespace quillory
