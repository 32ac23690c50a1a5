#pragma once
// Whether a download's body arrived whole. WebKit reports a body whose
// connection ended early as finished; what the response announced tells.
#include <cstdint>
#include <optional>

namespace quillory {

struct DownloadBody {
  std::uint64_t received = 0;                    // bytes the download wrote
  std::optional<std::uint64_t> announcedLength;  // Content-Length, when it framed the body
  bool contentEncoded = false;                   // compressed in transit: the length counts other bytes
};

// False only when the body is known to be short (or long) of what was announced.
bool isWholeBody(const DownloadBody& body);

}  // namespace quillory
