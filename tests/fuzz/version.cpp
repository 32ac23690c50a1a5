// Versions come from the server's health reply: any three texts must still be
// ordered consistently, or a launch could replace a server back and forth.
#include <string>

#include "core/health.h"
#include "core/unicode_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quillory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three versions separated by "|".
  std::string_view rest = fuzz::asText(data, size);
  std::string_view v[3];
  for (auto& piece : v) {
    const auto bar = rest.find('|');
    piece = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  const auto newer = [](std::string_view a, std::string_view b) { return isVersion(a, b); };
  const auto same = [&](std::string_view a, std::string_view b) { return !newer(a, b) && !newer(b, a); };
  for (int i = 0; i < 3; ++i) {
    FUZZ_CHECK(!newer(v[i], v[i]));
    for (int j = 0; j < 3; ++j) {
      FUZZ_CHECK(!(newer(v[i], v[j]) && newer(v[j], v[i])));
      for (int k = 0; k < 3; ++k) {
        if (newer(v[i], v[j]) && newer(v[j], v[k])) FUZZ_CHECK(newer(v[i], v[k]));
        if (same(v[i], v[j]) && same(v[j], v[k])) FUZZ_CHECK(same(v[i], v[k]));
        if (newer(v[i], v[j]) && same(v[j], v[k])) FUZZ_CHECK(newer(v[i], v[k]));
      }
    }
  }
  // A trailing zero part changes nothing; a trailing part 1 is newer.
  if (text::isValidUtf8(v[0])) {
    const std::string a(v[0]);
    FUZZ_CHECK(same(a, a + ".0"));
    FUZZ_CHECK(newer(a + ".1", a));
  }
  return 0;
}
