/*
 * Gathers two environment variables and two device checks into one struct on the first call; later
 * calls return the same object, so changes made since go unseen.
 */
#include "platform/linux/glib/graphics_facts.h"

#include <glib.h>

namespace quillory {

const GraphicsFacts& machineGraphics() {
  static const GraphicsFacts facts = [] {
    GraphicsFacts f;
    if (const char* v = g_getenv("GSK_RENDERER")) f.rendererSetting = v;
    if (const char* v = g_getenv("LIBGL_ALWAYS_SOFTWARE")) f.alwaysSoftware = v;
    if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
      while (const char* name = g_dir_read_name(dri)) {
        // renderD128 counts, card0 does not.
        if (g_str_has_prefix(name, "renderD")) f.renderNode = true;
      }
      g_dir_close(dri);
    }
    f.vendorGpuNode = g_file_test("/dev/nvidiactl", G_FILE_TEST_EXISTS);
    return f;
  }();
  return facts;
}

}  // namespace quillory
