#include <gtest/gtest.h>

#include <string>

#include "core/launcher_modes.h"

namespace quillory {
namespace {

TEST(LauncherModes, WhatAScriptDeclares) {
  struct Case {
    const char* name;
    std::string head;
    LauncherModes modes;
  };
  const std::string padding(kLauncherModesHead, '\n');
  const Case cases[] = {
      {"nothing declared: serve alone", "#!/bin/bash\necho hi\n", {}},
      {"stop and repair", "#!/bin/bash\n# quillory-launcher-modes: serve stop repair\n", {true, true}},
      {"commas, tabs and CRLF", "#\tquillory-launcher-modes:serve,stop\r\n", {true, false}},
      {"unknown words are skipped", "# quillory-launcher-modes: serve update repair\n", {false, true}},
      {"the first declaration counts", "# quillory-launcher-modes: serve\n# quillory-launcher-modes: stop\n", {}},
      {"code is no declaration", "echo '# quillory-launcher-modes: stop repair'\n", {}},
      {"a word must stand alone", "# quillory-launcher-modes: stopped repairs\n", {}},
      {"the key as written", "# Quillory-Launcher-Modes: stop\n", {}},
      {"past the head it is not read", padding + "# quillory-launcher-modes: stop\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(launcherModes(c.head), c.modes) << c.name;
}

}  // namespace
}  // namespace quillory
