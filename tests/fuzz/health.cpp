// The health reply is whatever the process on the port sends back.
#include <nlohmann/json.hpp>

#include <string>

#include "core/health.h"
#include "core/unicode_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quillory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::asText(data, size);
  const Health health = readHealthReply(200, body);
  FUZZ_CHECK(health.up);
  if (health.version) FUZZ_CHECK(text::isValidUtf8(*health.version));
  FUZZ_CHECK(readHealthReply(503, body) == Health::down());

  // Any JSON value beside the version leaves the version readable.
  const std::string wrapped = R"({"other":)" + std::string(body) + R"(,"version":"1.2.3"})";
  if (body.find('\0') == std::string_view::npos && nlohmann::json::accept(body))
    FUZZ_CHECK(readHealthReply(200, wrapped) == Health::upWith("1.2.3"));
  // Text that is not JSON never yields one (numbers aside, whose range is not ours to judge).
  if (body.find_first_of("0123456789") == std::string_view::npos && !nlohmann::json::accept(wrapped))
    FUZZ_CHECK(!readHealthReply(200, wrapped).version);
  return 0;
}
