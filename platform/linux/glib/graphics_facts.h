#pragma once
// What this machine says about its graphics (core/renderer_choice.h), read
// once, before GTK opens the display; the same answer for the window and
// for the web view.
#include "core/renderer_choice.h"

namespace quillory {

const GraphicsFacts& machineGraphics();

}  // namespace quillory
