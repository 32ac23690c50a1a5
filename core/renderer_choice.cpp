/*
 * Decides from the gathered graphics facts whether to ask GTK for cairo and whether GL can go
 * unused, with an empty renderer setting counting as unset in both answers.
 */
#include "core/renderer_choice.h"

#include <algorithm>
#include <cctype>

namespace quillory {
namespace {

// Mesa reads the variable as a boolean: 1, true, yes or y, in any case.
bool truthy(const std::string& v) {
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "1" || lower == "true" || lower == "yes" || lower == "y";
}

bool software(const GraphicsFacts& facts) {
  // A true value forces software even where a GPU node exists; "0" forces nothing and leaves the
  // two nodes to decide.
  return (facts.alwaysSoftware && truthy(*facts.alwaysSoftware)) || (!facts.renderNode && !facts.vendorGpuNode);
}

}  // namespace

const char* rendererToRequest(const GraphicsFacts& facts) {
  if (facts.rendererSetting && !facts.rendererSetting->empty()) return nullptr;
  return software(facts) ? "cairo" : nullptr;
}

bool glGoesUnused(const GraphicsFacts& facts) {
  if (!software(facts)) return false;
  return !facts.rendererSetting || facts.rendererSetting->empty() || *facts.rendererSetting == "cairo";
}

}  // namespace quillory
