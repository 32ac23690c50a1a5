// Runs inside each of the board view's web processes, where WebKit still knows
// which frame does what. It applies two rules to the origins the app names as
// the board's own: a frame of any other origin has no capture API at all, and
// the main frame's page request to another origin is held before it is sent
// and reported to the app, which decides it.
#include <webkit/webkit-web-process-extension.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ownOrigins;

// scheme://host:port with the scheme's default port spelled out; "" when the
// text names no host.
std::string originOf(const char* text) {
  if (text == nullptr) return {};
  GUri* uri = g_uri_parse(text, G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  std::string out;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme != nullptr && host != nullptr && *host != '\0') {
    gchar* lowScheme = g_ascii_strdown(scheme, -1);
    gchar* lowHost = g_ascii_strdown(host, -1);
    int port = g_uri_get_port(uri);
    if (port < 0) port = std::strcmp(lowScheme, "https") == 0 ? 443 : 80;
    const bool v6 = std::strchr(lowHost, ':') != nullptr;
    out = std::string(lowScheme) + "://" + (v6 ? "[" : "") + lowHost + (v6 ? "]" : "") + ":" + std::to_string(port);
    g_free(lowScheme);
    g_free(lowHost);
  }
  g_uri_unref(uri);
  return out;
}

bool isOwn(const std::string& origin) {
  return !origin.empty() && std::find(ownOrigins.begin(), ownOrigins.end(), origin) != ownOrigins.end();
}

std::string withoutFragment(const char* uri) {
  std::string s = uri != nullptr ? uri : "";
  const auto hash = s.find('#');
  if (hash != std::string::npos) s.erase(hash);
  return s;
}

// Every realm is cleared before its first script runs, a fresh about:blank
// child included, so the API is gone before the page can take a copy.
const char kNoCapture[] =
    "(() => {"
    "  const drop = (o, names) => { if (o) for (const n of names) { try { delete o[n]; } catch (e) {} } };"
    "  drop(self.MediaDevices && MediaDevices.prototype, ['getUserMedia', 'getDisplayMedia', 'enumerateDevices']);"
    "  drop(self.Navigator && Navigator.prototype, ['mediaDevices', 'getUserMedia', 'webkitGetUserMedia']);"
    "  drop(self.navigator, ['mediaDevices', 'getUserMedia', 'webkitGetUserMedia']);"
    "})();";

void onWindowCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* origin = jsc_context_evaluate(context, "self.origin", -1);
  gchar* text = jsc_value_is_string(origin) ? jsc_value_to_string(origin) : nullptr;
  if (!isOwn(originOf(text))) {
    JSCValue* done = jsc_context_evaluate(context, kNoCapture, -1);
    g_clear_object(&done);
  }
  g_free(text);
  g_clear_object(&origin);
  g_object_unref(context);
}

// The main frame's page request carries the page's address once its load has
// started; a subframe's carries its own.
gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  if (redirected != nullptr) return FALSE;  // each redirect hop is asked of the app before it is followed
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  bool mainFrame = withoutFragment(uri) == withoutFragment(webkit_web_page_get_uri(page));
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    const char* dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
    if (dest != nullptr && std::strcmp(dest, "document") == 0) mainFrame = true;
  }
  if (!mainFrame) return FALSE;
  const std::string origin = originOf(uri);
  if (origin.empty() || isOwn(origin)) return FALSE;
  if (!g_str_has_prefix(origin.c_str(), "http://") && !g_str_has_prefix(origin.c_str(), "https://")) return FALSE;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("main-frame-request", g_variant_new_string(uri)),
                                       nullptr, nullptr, nullptr);
  // A cancelled page request would load an empty page over the board; one to a
  // scheme nobody serves fails where it stands, and the app knows it by name.
  const std::string held = std::string("quillory-held:") + uri;
  webkit_uri_request_set_uri(request, held.c_str());
  return FALSE;
}

void onPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* data) {
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize n = 0;
    const gchar** list = g_variant_get_strv(data, &n);
    for (gsize i = 0; i < n; ++i) ownOrigins.push_back(originOf(list[i]));
    g_free(list);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowCleared), nullptr);
}
