// Runs inside each of the board view's web processes, where WebKit still knows
// which frame does what. It applies the app's own link rule (the core's, linked
// in) to the board the app names: a frame of any other origin has no capture
// API at all and prints nothing, no frame reaches
// another program of this computer, and a main-frame page request the rule does
// not keep in the app is held before it is sent and reported to the app, which
// decides it.
#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <optional>
#include <string>

#include "core/link_policy.h"
#include "platform/linux/board_messages.h"

namespace {

namespace messages = quillory::board_messages;

// Unset when the app named no board: then nothing is the board, and every
// main-frame page request is held.
std::optional<messages::Board> board;

bool isBoard(const char* url) {
  return board && url != nullptr && quillory::isBoardURL(url, board->port, board->hosts);
}

// A page the rule keeps in the app; an address it cannot read is not one.
bool staysInApp(const char* url) {
  return board && quillory::linkDecision(url, true, board->port, board->hosts) == quillory::LinkDecision::inApp;
}

std::string withoutFragment(const char* uri) {
  std::string s = uri != nullptr ? uri : "";
  const auto hash = s.find('#');
  if (hash != std::string::npos) s.erase(hash);
  return s;
}

// Every realm is cleared before its first script runs, a fresh about:blank
// child included, so the API is gone before the page can take a copy. Its
// print() prints nothing: the print dialog is the board's alone.
const char kOutsideFrame[] =
    "(() => {"
    "  const drop = (o, names) => { if (o) for (const n of names) { try { delete o[n]; } catch (e) {} } };"
    "  drop(self.MediaDevices && MediaDevices.prototype, ['getUserMedia', 'getDisplayMedia', 'enumerateDevices']);"
    "  drop(self.Navigator && Navigator.prototype, ['mediaDevices', 'getUserMedia', 'webkitGetUserMedia']);"
    "  drop(self.navigator, ['mediaDevices', 'getUserMedia', 'webkitGetUserMedia']);"
    "  try { Object.defineProperty(self, 'print', {value: function print() {}, writable: false, configurable: false}); }"
    "  catch (e) {}"
    "})();";

// Every realm's WebSocket refuses what the rule refuses of a request: its
// handshake is no request the page's send-request sees.
const char kLocalSockets[] =
    "(function (refused) {"
    "  const Native = self.WebSocket;"
    "  if (typeof Native !== 'function') return;"
    "  function WebSocket(url, protocols) {"
    "    if (!new.target) throw new TypeError(\"Failed to construct 'WebSocket': Please use the 'new' operator.\");"
    "    const address = new URL(String(url), self.location.href).href;"
    "    if (refused(address)) throw new DOMException('A program of this computer is no page\\'s to reach', 'SecurityError');"
    "    return arguments.length > 1 ? new Native(address, protocols) : new Native(address);"
    "  }"
    "  WebSocket.prototype = Native.prototype;"
    "  for (const k of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) Object.defineProperty(WebSocket, k, {value: Native[k]});"
    "  Object.defineProperty(Native.prototype, 'constructor', {value: WebSocket, writable: true, configurable: true});"
    "  Object.defineProperty(self, 'WebSocket', {value: WebSocket, writable: true, configurable: true});"
    "})";

gboolean refusedLocally(const char* url) {
  return url != nullptr && quillory::reachesAnotherLocalService(url, board ? board->port : 0);
}

void guardWebSockets(JSCContext* context) {
  JSCValue* install = jsc_context_evaluate(context, kLocalSockets, -1);
  JSCValue* rule = jsc_value_new_function(context, nullptr, G_CALLBACK(refusedLocally), nullptr, nullptr,
                                          G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  if (jsc_value_is_function(install)) {
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, rule, G_TYPE_NONE);
    g_clear_object(&done);
  }
  g_object_unref(rule);
  g_clear_object(&install);
}

void onWindowCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  guardWebSockets(context);
  JSCValue* origin = jsc_context_evaluate(context, "self.origin", -1);
  gchar* text = jsc_value_is_string(origin) ? jsc_value_to_string(origin) : nullptr;
  if (!isBoard(text)) {
    JSCValue* done = jsc_context_evaluate(context, kOutsideFrame, -1);
    g_clear_object(&done);
  }
  g_free(text);
  g_clear_object(&origin);
  g_object_unref(context);
}

// The main frame's page request carries the page's address once its load has
// started; a subframe's carries its own.
bool isMainFramePage(WebKitWebPage* page, WebKitURIRequest* request, const char* uri) {
  if (withoutFragment(uri) == withoutFragment(webkit_web_page_get_uri(page))) return true;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest = headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return dest != nullptr && std::strcmp(dest, "document") == 0;
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return TRUE;  // no address to decide by: not sent
  const bool mainFramePage = isMainFramePage(page, request, uri);
  // Another program of this computer gets nothing of any frame (the page's
  // own navigations there are the app's to hand over), at any redirect hop.
  if (!mainFramePage && refusedLocally(uri)) return TRUE;
  if (redirected != nullptr) return FALSE;  // each redirect hop is asked of the app before it is followed
  if (!mainFramePage || staysInApp(uri)) return FALSE;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(messages::kMainFrameRequest, g_variant_new_string(uri)), nullptr, nullptr, nullptr);
  // A cancelled page request would load an empty page over the board; one to a
  // scheme nobody serves fails where it stands, and the app knows it by name.
  webkit_uri_request_set_uri(request, messages::held(uri).c_str());
  return FALSE;
}

void onPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* data) {
  board = messages::readInitializationData(data);
  if (!board) g_warning("The board was not named: every page request is held");
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowCleared), nullptr);
}
