#include "platform/linux/glib/soup_health_probe.h"

#include <libsoup/soup.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/linux/glib/trace_line.h"

namespace quillory {

namespace {

constexpr gint64 ioLimitUs = 2 * G_USEC_PER_SEC;
constexpr guint overallLimitMs = 3000;
constexpr gsize readChunk = 16 * 1024;
// A limit that has run out is acted on only after every source of the
// request's own priority that is ready has run: a main loop held past the limit
// must not turn a reply that is already waiting into "down".
constexpr gint lastLookPriority = G_PRIORITY_DEFAULT + 1;

SoupSession* newSession() {
  // No proxy resolver at all: the default one sends even 127.0.0.1 to
  // http_proxy. No socket timeout either: GSocket reports one as soon as the
  // loop gets round to a socket after the limit, even with the reply waiting
  // on it; the I/O limit is kept by the request instead.
  SoupSession* s = soup_session_new_with_options("timeout", 0u, nullptr);
  soup_session_set_proxy_resolver(s, nullptr);
  return s;
}

GSource* attach(GSource* source, GSourceFunc callback, gpointer data, GMainContext* context) {
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, context);
  return source;
}

GSource* lastLook(GSourceFunc callback, gpointer data, GMainContext* context) {
  GSource* idle = g_idle_source_new();
  g_source_set_priority(idle, lastLookPriority);
  return attach(idle, callback, data, context);
}

void drop(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

}  // namespace

// The main thread's side: who waits for which answer. Shared with the answers
// on their way, which find nobody once the probe is gone.
struct SoupHealthProbe::Inbox {
  SoupHealthProbe* owner = nullptr;  // main thread only
};

// The probe's own thread and loop: requests go out and are read there, so a
// request leaves at once and its answer waits on the main loop, not the reverse.
struct SoupHealthProbe::Worker {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GThread* thread = nullptr;
  // Worker thread only:
  SoupSession* session = nullptr;
  std::set<Request*> live;
  bool stopping = false;

  static gpointer run(gpointer data) {
    auto* w = static_cast<Worker*>(data);
    g_main_context_push_thread_default(w->context);
    g_main_loop_run(w->loop);
    // Closes and cancellations still queued run before the session goes.
    while (g_main_context_iteration(w->context, FALSE)) {
    }
    if (w->session) g_object_unref(w->session);
    while (g_main_context_iteration(w->context, FALSE)) {
    }
    g_main_context_pop_thread_default(w->context);
    return nullptr;
  }
  void stopWhenIdle() {
    if (stopping && live.empty()) g_main_loop_quit(loop);
  }
};

namespace {

// Runs `f` once on `context`'s loop.
template <class F>
void invokeOn(GMainContext* context, F f) {
  auto* heap = new F(std::move(f));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, +[](gpointer data) { delete static_cast<F*>(data); });
}

}  // namespace

struct SoupHealthProbe::Request {
  SoupHealthProbe::Worker* worker = nullptr;
  std::shared_ptr<Inbox> inbox;
  GMainContext* answerTo = nullptr;  // the main context
  std::uint64_t id = 0;
  SoupMessage* message = nullptr;
  GCancellable* cancellable = nullptr;
  GMainContext* context = nullptr;  // the worker's
  // The limits run from when the loop first gets round to the request, not
  // from health(): a loop held before the request went out is not the
  // server's silence.
  GSource* start = nullptr;
  GSource* ioTimer = nullptr;
  GSource* ioLook = nullptr;
  GSource* overallTimer = nullptr;
  GSource* overallLook = nullptr;
  gint64 lastProgress = 0;  // monotonic µs: the start, the headers, each chunk
  GInputStream* body = nullptr;
  guint status = 0;
  std::string text;
  char buffer[readChunk];

  static gboolean onStart(gpointer data);
  static gboolean onIoTimer(gpointer data);
  static gboolean onIoLook(gpointer data);
  static gboolean onOverallTimer(gpointer data);
  static gboolean onOverallLook(gpointer data);
  // Arms the I/O timer for what is left of the limit, or returns false if none is.
  bool armIoTimer();
  static void onSent(GObject* source, GAsyncResult* result, gpointer data);
  static void onRead(GObject* source, GAsyncResult* result, gpointer data);
  static void onClosed(GObject* source, GAsyncResult* result, gpointer data);
  void readMore();
  void finish(Health health, bool bodyComplete);
  void begin(const std::string& url);
};

gboolean SoupHealthProbe::Request::onStart(gpointer data) {
  auto* r = static_cast<Request*>(data);
  drop(r->start);
  r->lastProgress = g_get_monotonic_time();
  r->armIoTimer();
  r->overallTimer = attach(g_timeout_source_new(overallLimitMs), onOverallTimer, r, r->context);
  return G_SOURCE_REMOVE;
}

bool SoupHealthProbe::Request::armIoTimer() {
  gint64 left = lastProgress + ioLimitUs - g_get_monotonic_time();
  if (left <= 0) return false;
  ioTimer = attach(g_timeout_source_new(guint((left + 999) / 1000)), onIoTimer, this, context);
  return true;
}

gboolean SoupHealthProbe::Request::onIoTimer(gpointer data) {
  auto* r = static_cast<Request*>(data);
  drop(r->ioTimer);
  if (!r->armIoTimer()) r->ioLook = lastLook(onIoLook, r, r->context);
  return G_SOURCE_REMOVE;
}

gboolean SoupHealthProbe::Request::onIoLook(gpointer data) {
  auto* r = static_cast<Request*>(data);
  drop(r->ioLook);
  // Something that was waiting may have been read meanwhile.
  if (!r->armIoTimer()) g_cancellable_cancel(r->cancellable);
  return G_SOURCE_REMOVE;
}

gboolean SoupHealthProbe::Request::onOverallTimer(gpointer data) {
  auto* r = static_cast<Request*>(data);
  drop(r->overallTimer);
  r->overallLook = lastLook(onOverallLook, r, r->context);
  return G_SOURCE_REMOVE;
}

gboolean SoupHealthProbe::Request::onOverallLook(gpointer data) {
  auto* r = static_cast<Request*>(data);
  drop(r->overallLook);
  // A whole reply that was waiting is answered by now; a trickle is cut off.
  g_cancellable_cancel(r->cancellable);
  return G_SOURCE_REMOVE;
}

void SoupHealthProbe::Request::onSent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Request*>(data);
  GError* error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (!stream) {
    g_clear_error(&error);
    r->finish(Health::down(), true);
    return;
  }
  r->body = stream;
  trace::line("health", "replied");
  r->lastProgress = g_get_monotonic_time();
  r->status = soup_message_get_status(r->message);
  if (r->status != SOUP_STATUS_OK) {
    // The body of any other status is ignored; do not wait for it.
    r->finish(readHealthReply(int(r->status), {}), false);
    return;
  }
  r->readMore();
}

void SoupHealthProbe::Request::readMore() {
  g_input_stream_read_async(body, buffer, sizeof buffer, G_PRIORITY_DEFAULT, cancellable, onRead, this);
}

void SoupHealthProbe::Request::onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Request*>(data);
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n < 0) {
    g_clear_error(&error);
    r->finish(Health::down(), false);
  } else if (n == 0) {
    r->finish(readHealthReply(int(r->status), r->text), true);
  } else if (r->text.size() + std::size_t(n) > maxBody) {
    r->finish(readHealthReply(int(r->status), {}), false);
  } else {
    r->text.append(r->buffer, std::size_t(n));
    r->lastProgress = g_get_monotonic_time();
    r->readMore();
  }
}

void SoupHealthProbe::Request::onClosed(GObject* source, GAsyncResult* result, gpointer) {
  g_input_stream_close_finish(G_INPUT_STREAM(source), result, nullptr);
  g_object_unref(source);
}

// Sends the answer to the main thread (where nobody takes it once the probe is
// gone) and frees the request.
void SoupHealthProbe::Request::finish(Health health, bool bodyComplete) {
  for (GSource** s : {&start, &ioTimer, &ioLook, &overallTimer, &overallLook}) drop(*s);
  if (body) {
    // A body cut short is dropped with its connection; closing it with a live
    // cancellable would make libsoup skip the rest of a flood.
    if (!bodyComplete) g_cancellable_cancel(cancellable);
    g_input_stream_close_async(body, G_PRIORITY_DEFAULT, cancellable, onClosed, nullptr);
  }
  if (message) g_object_unref(message);
  if (cancellable) g_object_unref(cancellable);
  invokeOn(answerTo, [inbox = std::move(inbox), id = id, health = std::move(health)]() mutable {
    if (inbox->owner) inbox->owner->deliver(id, std::move(health));
  });
  Worker* w = worker;
  w->live.erase(this);
  delete this;
  w->stopWhenIdle();
}

void SoupHealthProbe::Request::begin(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
  const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  bool usable =
      scheme && host && *host && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  if (usable) message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
  if (uri) g_uri_unref(uri);
  if (!message || worker->stopping) {
    finish(Health::down(), true);
    return;
  }
  if (!worker->session) worker->session = newSession();
  soup_message_headers_replace(soup_message_get_request_headers(message), "Accept", "application/json");
  cancellable = g_cancellable_new();
  soup_session_send_async(worker->session, message, G_PRIORITY_DEFAULT, cancellable, onSent, this);
  trace::line("health", "asked " + url);
  // Runs in the same turn of the loop as the session's own start of the request.
  GSource* idle = g_idle_source_new();
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  start = attach(idle, onStart, this, context);
}

SoupHealthProbe::SoupHealthProbe()
    : main_(g_main_context_ref_thread_default()), inbox_(std::make_shared<Inbox>()), worker_(new Worker) {
  inbox_->owner = this;
  worker_->thread = g_thread_new("health-probe", Worker::run, worker_);
}

SoupHealthProbe::~SoupHealthProbe() {
  inbox_->owner = nullptr;  // answers on their way find nobody
  waiting_.clear();
  Worker* w = worker_;
  invokeOn(w->context, [w] {
    w->stopping = true;
    for (Request* r : w->live)
      if (r->cancellable) g_cancellable_cancel(r->cancellable);
    w->stopWhenIdle();
  });
  g_thread_join(w->thread);
  g_main_loop_unref(w->loop);
  g_main_context_unref(w->context);
  delete w;
  g_main_context_unref(main_);
}

void SoupHealthProbe::deliver(std::uint64_t id, Health health) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  std::function<void(Health)> done = std::move(it->second);
  waiting_.erase(it);
  trace::line("health", health.up ? "delivered up" : "delivered down");
  done(std::move(health));  // may destroy this probe: nothing after it
}

void SoupHealthProbe::health(const std::string& url, std::function<void(Health)> done) {
  const std::uint64_t id = nextId_++;
  waiting_.emplace(id, std::move(done));
  Worker* w = worker_;
  invokeOn(w->context, [w, url, id, inbox = inbox_, answerTo = main_] {
    auto* r = new Request;
    r->worker = w;
    r->inbox = inbox;
    r->answerTo = answerTo;
    r->id = id;
    r->context = w->context;
    w->live.insert(r);
    r->begin(url);
  });
}

}  // namespace quillory
