// Quillory Desk entry point: the self-test, or the desktop application.
#include <cstdio>
#include <cstring>

#include "selftest/self_test.h"

int main(int argc, char** argv) {
  // Exact match against every argument, argv[0] included, before anything else exists.
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--self-test") == 0) return quillory::selfTest();
  }
  std::fprintf(stderr, "quillory-desk: this build has no desktop front end yet; only --self-test runs.\n");
  return 2;
}
