#include "platform/linux/glib/soup_health_probe.h"

#include <libsoup/soup.h>

#include <utility>

namespace quillory {

namespace {

constexpr gint64 ioLimitUs = 2 * G_USEC_PER_SEC;
constexpr guint overallLimitMs = 3000;
constexpr gsize readChunk = 16 * 1024;
// A limit that has run out is acted on only after every source of the
// request's own priority that is ready has run: a main loop held past the limit
// must not turn a reply that is already waiting into "down".
constexpr gint lastLookPriority = G_PRIORITY_DEFAULT + 1;

SoupSession* sharedSession() {
  // Made once and kept for the life of the process. No proxy resolver at all:
  // the default one sends even 127.0.0.1 to http_proxy. No socket timeout
  // either: GSocket reports one as soon as the loop gets round to a socket
  // after the limit, even with the reply waiting on it; the I/O limit is kept
  // by the request instead.
  static SoupSession* session = [] {
    SoupSession* s = soup_session_new_with_options("timeout", 0u, nullptr);
    soup_session_set_proxy_resolver(s, nullptr);
    return s;
  }();
  return session;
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

struct SoupHealthProbe::Request {
  SoupHealthProbe* owner = nullptr;  // null once the probe is gone
  std::function<void(Health)> done;
  SoupMessage* message = nullptr;
  GCancellable* cancellable = nullptr;
  GMainContext* context = nullptr;  // a ref of its own: it may outlive the probe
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
  static gboolean onInvalid(gpointer data);
  static void onSent(GObject* source, GAsyncResult* result, gpointer data);
  static void onRead(GObject* source, GAsyncResult* result, gpointer data);
  static void onClosed(GObject* source, GAsyncResult* result, gpointer data);
  void readMore();
  void finish(Health health, bool bodyComplete);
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

gboolean SoupHealthProbe::Request::onInvalid(gpointer data) {
  static_cast<Request*>(data)->finish(Health::down(), true);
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

// Delivers the answer (unless the probe is gone) and frees the request. The
// request is unlinked and freed before `done` runs, so `done` may destroy the probe.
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
  if (context) g_main_context_unref(context);
  std::function<void(Health)> callback;
  if (owner) {
    owner->inFlight_.erase(this);
    callback = std::move(done);
  }
  delete this;
  if (callback) callback(std::move(health));
}

SoupHealthProbe::SoupHealthProbe() : context_(g_main_context_ref_thread_default()) { sharedSession(); }

SoupHealthProbe::~SoupHealthProbe() {
  for (Request* r : std::exchange(inFlight_, {})) {
    r->owner = nullptr;
    r->done = nullptr;
    if (r->cancellable) g_cancellable_cancel(r->cancellable);
  }
  g_main_context_unref(context_);
}

void SoupHealthProbe::health(const std::string& url, std::function<void(Health)> done) {
  auto* r = new Request;
  r->owner = this;
  r->done = std::move(done);
  inFlight_.insert(r);

  GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
  const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  bool usable = scheme && host && *host &&
                (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  if (usable) r->message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
  if (uri) g_uri_unref(uri);
  if (!r->message) {
    GSource* later = g_idle_source_new();
    g_source_set_priority(later, G_PRIORITY_DEFAULT);
    g_source_set_callback(later, Request::onInvalid, r, nullptr);
    g_source_attach(later, context_);
    g_source_unref(later);
    return;
  }
  soup_message_headers_replace(soup_message_get_request_headers(r->message), "Accept", "application/json");
  r->cancellable = g_cancellable_new();
  r->context = g_main_context_ref(context_);
  soup_session_send_async(sharedSession(), r->message, G_PRIORITY_DEFAULT, r->cancellable, Request::onSent, r);
  // Runs in the same turn of the loop as the session's own start of the request.
  GSource* start = g_idle_source_new();
  g_source_set_priority(start, G_PRIORITY_DEFAULT);
  r->start = attach(start, Request::onStart, r, context_);
}

}  // namespace quillory
