#pragma once
#include <optional>
#include <string>

namespace quillory {

// What the machine says about its graphics, read before the first window.
struct GraphicsFacts {
  std::optional<std::string> rendererSetting;  // GSK_RENDERER, as the user set it
  std::optional<std::string> alwaysSoftware;   // LIBGL_ALWAYS_SOFTWARE
  bool renderNode = false;                     // a /dev/dri/renderD* node
  bool vendorGpuNode = false;                  // a GPU driver's own node (/dev/nvidiactl)
};

// The renderer to ask GTK for, or none to leave GTK's own choice. Without a
// GPU, GL is drawn on the CPU through a shader compiler: slower to the first
// frame and heavier than drawing with cairo, which is all a status screen and
// a web view's output need. The user's own setting always stands.
const char* rendererToRequest(const GraphicsFacts& facts);

// Whether this process and its web view can do without GL altogether: no GPU
// (or software GL forced) and GTK drawing with cairo, asked for by
// `rendererToRequest` or set by the user. GL set up there anyway is the
// software rasteriser's start-up and memory, for nothing the window shows.
bool glGoesUnused(const GraphicsFacts& facts);

}  // namespace quillory
