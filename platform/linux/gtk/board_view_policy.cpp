// WebKit's policy questions as the controller's: navigations, the main frame's
// loads as WebKit shows them, responses and new windows. Every verdict is
// applied here; the controller knows what it already handed over.
#include <optional>
#include <string>

#include "platform/linux/board_messages.h"
#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

namespace {

std::optional<std::string> uriOf(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return std::string(uri);
}

}  // namespace

// WebKitGTK names no frame when it asks about a navigation. A verdict that
// depends on the frame lets it go on; WebKit shows the main frame's loads
// later (load started, address changed, a held request, response, failure).
gboolean WebKitBoardView::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto url = uriOf(webkit_navigation_action_get_request(action));
    trace::line("new-window", url.value_or(""));
    delegate_.decideNewWindow(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationAction asked;
    asked.url = uriOf(webkit_navigation_action_get_request(action));
    asked.frame = FrameKind::unknown;
    asked.isRedirect = webkit_navigation_action_is_redirect(action);
    const NavigationVerdict verdict = delegate_.decideNavigation(asked);
    switch (verdict) {
      case NavigationVerdict::allow:
      case NavigationVerdict::decideAtResponse: webkit_policy_decision_use(decision); break;
      case NavigationVerdict::cancel:
      case NavigationVerdict::handOver: webkit_policy_decision_ignore(decision); break;
    }
    if (asked.isRedirect && verdict == NavigationVerdict::cancel)
      trace::line("redirect-refused", asked.url.value_or(""));
    return TRUE;
  }

  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
    NavigationResponse asked;
    const char* responseURI = webkit_uri_response_get_uri(response);
    asked.url = responseURI != nullptr && *responseURI != '\0' ? std::optional<std::string>(responseURI)
                                                               : uriOf(webkit_response_policy_decision_get_request(rd));
    asked.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    asked.isHTTP = headers != nullptr;
    if (headers != nullptr) {
      if (const char* cd = soup_message_headers_get_one(headers, "Content-Disposition")) asked.contentDisposition = cd;
    }
    asked.canShowMIMEType = webkit_response_policy_decision_is_mime_type_supported(rd);
    const ResponseVerdict verdict = delegate_.decideResponse(asked);
    switch (verdict) {
      case ResponseVerdict::allow: webkit_policy_decision_use(decision); break;
      case ResponseVerdict::download: webkit_policy_decision_download(decision); break;
      case ResponseVerdict::cancel:
      case ResponseVerdict::handOver: webkit_policy_decision_ignore(decision); break;
    }
    if (verdict == ResponseVerdict::handOver && asked.url) trace::line("divert", *asked.url);
    return TRUE;
  }
  return FALSE;
}

void WebKitBoardView::onMainFrameKnown(const char* shown) {
  // A request the web process held shows as its held address: the same navigation.
  shown = board_messages::unheld(shown);
  if (shown == nullptr || *shown == '\0') return;
  // A copy: the view's own address, which `shown` may be, changes when the load stops.
  const std::string uri(shown);
  const LoadVerdict verdict = delegate_.decideMainFrameLoad(uri);
  if (verdict == LoadVerdict::leave) return;
  // Stopped before any of it shows.
  trace::line("divert", uri);
  webkit_web_view_stop_loading(view_);
}

GtkWidget* WebKitBoardView::onCreate(WebKitNavigationAction* action) {
  const auto url = uriOf(webkit_navigation_action_get_request(action));
  trace::line("new-window", url.value_or(""));
  delegate_.decideNewWindow(url);
  return nullptr;  // never a second window
}

}  // namespace quillory
