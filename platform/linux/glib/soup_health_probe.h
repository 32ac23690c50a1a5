#pragma once
// The health probe over libsoup: one session for the process, never a proxy,
// no cache, a 2 s I/O limit and a 3 s limit on the whole request. The limits
// measure the server, not the main loop: they run from when the loop sends the
// request, and a reply already waiting when one runs out is still read.
#include <glib.h>

#include <cstddef>
#include <set>

#include "app/ports.h"

namespace quillory {

class SoupHealthProbe final : public HealthProbe {
 public:
  // A health reply is a small JSON object; a 200 whose body runs past this is
  // read no further and counts as up without a version.
  static constexpr std::size_t maxBody = 64 * 1024;

  SoupHealthProbe();
  // Cancels every request in flight; their callbacks are never called.
  ~SoupHealthProbe() override;
  SoupHealthProbe(const SoupHealthProbe&) = delete;
  SoupHealthProbe& operator=(const SoupHealthProbe&) = delete;

  // `done` runs on the main context, never from inside health(). A URL that is
  // not http(s) with a host is down.
  void health(const std::string& url, std::function<void(Health)> done) override;

  struct Request;

 private:
  GMainContext* context_;
  std::set<Request*> inFlight_;
};

}  // namespace quillory
