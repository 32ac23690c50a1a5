// Failure messages carry text from the setup script; the path Show Log reveals
// is always one the file system can name.
#include <array>
#include <string>

#include "core/log_path.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quillory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr std::array<std::string_view, 4> kHomes{"/home/u", "/root", "/home/with space", "/"};
  const std::string_view home = kHomes[data[0] % kHomes.size()];
  const std::string_view message = fuzz::asText(data + 1, size - 1);

  const auto path = logPath(message, home);
  if (!path) return 0;
  FUZZ_CHECK(path->find('\0') == std::string::npos);
  FUZZ_CHECK(path->ends_with(".log"));
  FUZZ_CHECK(path->starts_with("/"));
  // Apart from the expanded home, the path is a piece of the message itself.
  if (message.find(*path) == std::string_view::npos)
    FUZZ_CHECK(message.find("~/") != std::string_view::npos && path->starts_with(home));
  return 0;
}
