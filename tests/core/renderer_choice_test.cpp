// Which renderer the app asks GTK for.
#include <gtest/gtest.h>

#include <string>

#include "core/renderer_choice.h"

namespace quillory {
namespace {

TEST(RendererToRequest, Table) {
  using S = std::optional<std::string>;
  struct Case {
    S setting;
    S software;
    bool renderNode;
    bool vendorNode;
    const char* want;
    bool withoutGL;  // glGoesUnused
  };
  const Case cases[] = {
      // No GPU anywhere: GL would run on the CPU.
      {{}, {}, false, false, "cairo", true},
      // A GPU through the kernel's render node, or a driver's own node.
      {{}, {}, true, false, nullptr, false},
      {{}, {}, false, true, nullptr, false},
      {{}, {}, true, true, nullptr, false},
      // Software GL forced although a GPU is there.
      {{}, "1", true, false, "cairo", true},
      {{}, "true", true, false, "cairo", true},
      {{}, "YES", true, true, "cairo", true},
      {{}, "0", true, false, nullptr, false},
      {{}, "false", true, false, nullptr, false},
      {{}, "", true, false, nullptr, false},
      {{}, "0", false, false, "cairo", true},
      // The user's own renderer always stands, whatever the machine.
      {"gl", {}, false, false, nullptr, false},
      {"cairo", {}, true, false, nullptr, false},  // the web view may still use the GPU
      {"cairo", {}, false, false, nullptr, true},
      {"ngl", "1", true, false, nullptr, false},
      {"vulkan", "1", false, false, nullptr, false},
      {"", {}, false, false, "cairo", true},
  };
  for (const Case& c : cases) {
    const char* got = rendererToRequest({c.setting, c.software, c.renderNode, c.vendorNode});
    SCOPED_TRACE(std::string("GSK_RENDERER=") + c.setting.value_or("(unset)") +
                 " LIBGL_ALWAYS_SOFTWARE=" + c.software.value_or("(unset)") +
                 " renderNode=" + std::to_string(c.renderNode) + " vendorNode=" + std::to_string(c.vendorNode));
    EXPECT_STREQ(got, c.want);
    EXPECT_EQ(glGoesUnused({c.setting, c.software, c.renderNode, c.vendorNode}), c.withoutGL);
  }
}

}  // namespace
}  // namespace quillory
