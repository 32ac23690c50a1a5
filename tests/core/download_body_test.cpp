#include <gtest/gtest.h>

#include "core/download_body.h"

namespace quillory {
namespace {

TEST(IsWholeBody, Table) {
  struct Case {
    const char* name;
    DownloadBody body;
    bool whole;
  };
  const Case cases[] = {
      {"as announced", {1000000, 1000000, false}, true},
      {"cut short of its Content-Length", {300000, 1000000, false}, false},
      {"more than announced", {1000001, 1000000, false}, false},
      {"an announced empty body", {0, 0, false}, true},
      {"nothing of an announced body", {0, 1, false}, false},
      {"no length (chunked, or until the connection closes)", {300000, std::nullopt, false}, true},
      {"compressed: the length counts the compressed bytes", {300000, 1000, true}, true},
      {"past 4 GiB", {5'000'000'000ULL, 5'000'000'000ULL, false}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(isWholeBody(c.body), c.whole) << c.name;
}

}  // namespace
}  // namespace quillory
