// The progress parser takes whatever bytes the setup script left in its file.
#include "core/progress.h"
#include "core/texts.h"
#include "core/unicode_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quillory;

namespace {
std::optional<SetupProgress> parse(std::string_view text) { return parseProgress(text, Texts(linuxTexts())); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  const auto report = parse(bytes);
  if (report) {
    FUZZ_CHECK(!report->text.empty());
    FUZZ_CHECK(text::isValidUtf8(report->text));
    // A report is one line: no line break survives into its text.
    for (char32_t c : text::decode(report->text))
      FUZZ_CHECK(c != 0x0A && c != 0x0B && c != 0x0C && c != 0x0D && c != 0x85 && c != 0x2028 && c != 0x2029);
  }
  // Blank lines after the last report change nothing.
  FUZZ_CHECK(parse(std::string(bytes) + "\n \t\n\r\n") == report);
  // A later complete line always wins over whatever came before it.
  const auto later = parse(std::string(bytes) + "\nserver|Starting\n");
  FUZZ_CHECK(later && later->step == Step::server && later->text == "Starting");
  return 0;
}
