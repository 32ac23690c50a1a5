// Quillory Desk entry point: the self-test, or the desktop application.
#include <cstdio>
#include <cstring>

#include "selftest/self_test.h"
#ifdef QUILLORY_WITH_GUI
#include "platform/linux/gtk/desktop_app.h"
#endif

int main(int argc, char** argv) {
  // Exact match against every argument, argv[0] included, before anything else exists.
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--self-test") == 0) return quillory::selfTest();
  }
#ifdef QUILLORY_WITH_GUI
  return quillory::runDesktopApp(argc, argv);
#else
  std::fprintf(stderr, "quillory-desk: this build has no desktop front end; only --self-test runs.\n");
  return 2;
#endif
}
