#pragma once
// The health probe over libsoup, on a thread of its own: a request leaves as
// soon as it is asked for, whatever the main loop is busy with, and its answer
// waits on the main loop. Never a proxy, no cache, a 2 s I/O limit and a 3 s
// limit on the whole request, run from when the request is sent; a reply
// already waiting when one runs out is still read.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/ports.h"

namespace quillory {

class SoupHealthProbe final : public HealthProbe {
 public:
  // A health reply is a small JSON object; a 200 whose body runs past this is
  // read no further and counts as up without a version.
  static constexpr std::size_t maxBody = 64 * 1024;

  SoupHealthProbe();
  // Cancels every request in flight and ends the thread; their callbacks are
  // never called.
  ~SoupHealthProbe() override;
  SoupHealthProbe(const SoupHealthProbe&) = delete;
  SoupHealthProbe& operator=(const SoupHealthProbe&) = delete;

  // `done` runs on the main context, never from inside health(). A URL that is
  // not http(s) with a host is down.
  void health(const std::string& url, std::function<void(Health)> done) override;

  struct Request;
  struct Inbox;
  struct Worker;

 private:
  void deliver(std::uint64_t id, Health health);

  GMainContext* main_;  // where answers are delivered
  std::shared_ptr<Inbox> inbox_;
  Worker* worker_;
  std::map<std::uint64_t, std::function<void(Health)>> waiting_;
  std::uint64_t nextId_ = 0;
};

}  // namespace quillory
