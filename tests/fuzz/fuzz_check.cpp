/*
 * Writes the failed condition and its place to stderr, flushing first because abort need not.
 */
#include "tests/fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace quillory::fuzz {

void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quillory::fuzz
