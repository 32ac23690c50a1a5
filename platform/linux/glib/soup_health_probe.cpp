#include "platform/linux/glib/soup_health_probe.h"

#include <libsoup/soup.h>

#include <utility>

namespace quillory {

namespace {

constexpr guint ioTimeoutSeconds = 2;
constexpr guint overallLimitMs = 3000;
constexpr gsize readChunk = 16 * 1024;

SoupSession* sharedSession() {
  // Made once and kept for the life of the process. No proxy resolver at all:
  // the default one sends even 127.0.0.1 to http_proxy.
  static SoupSession* session = [] {
    SoupSession* s = soup_session_new_with_options("timeout", ioTimeoutSeconds, nullptr);
    soup_session_set_proxy_resolver(s, nullptr);
    return s;
  }();
  return session;
}

}  // namespace

struct SoupHealthProbe::Request {
  SoupHealthProbe* owner = nullptr;  // null once the probe is gone
  std::function<void(Health)> done;
  SoupMessage* message = nullptr;
  GCancellable* cancellable = nullptr;
  GSource* deadline = nullptr;
  GInputStream* body = nullptr;
  guint status = 0;
  std::string text;
  char buffer[readChunk];

  static gboolean onDeadline(gpointer data);
  static gboolean onInvalid(gpointer data);
  static void onSent(GObject* source, GAsyncResult* result, gpointer data);
  static void onRead(GObject* source, GAsyncResult* result, gpointer data);
  static void onClosed(GObject* source, GAsyncResult* result, gpointer data);
  void readMore();
  void finish(Health health, bool bodyComplete);
};

gboolean SoupHealthProbe::Request::onDeadline(gpointer data) {
  g_cancellable_cancel(static_cast<Request*>(data)->cancellable);
  return G_SOURCE_CONTINUE;  // removed by finish()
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
  if (deadline) {
    g_source_destroy(deadline);
    g_source_unref(deadline);
  }
  if (body) {
    // A body cut short is dropped with its connection; closing it with a live
    // cancellable would make libsoup skip the rest of a flood.
    if (!bodyComplete) g_cancellable_cancel(cancellable);
    g_input_stream_close_async(body, G_PRIORITY_DEFAULT, cancellable, onClosed, nullptr);
  }
  if (message) g_object_unref(message);
  if (cancellable) g_object_unref(cancellable);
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
  r->deadline = g_timeout_source_new(overallLimitMs);
  g_source_set_callback(r->deadline, Request::onDeadline, r, nullptr);
  g_source_attach(r->deadline, context_);
  soup_session_send_async(sharedSession(), r->message, G_PRIORITY_DEFAULT, r->cancellable, Request::onSent, r);
}

}  // namespace quillory
