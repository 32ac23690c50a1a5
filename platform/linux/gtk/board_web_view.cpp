#include "platform/linux/gtk/board_web_view.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "app/settings.h"
#include "core/link_policy.h"
#include "core/load_errors.h"
#include "core/url.h"
#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

// Downloads in flight: whether their end has been reported to the controller.
std::map<WebKitDownload*, bool>& downloadReports() {
  static std::map<WebKitDownload*, bool> reports;
  return reports;
}

bool envIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

const char* envProxy(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if (v == nullptr || *v == '\0') v = std::getenv(upper);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

// The board is on loopback and must never go through a proxy. A proxy given
// in the environment stays in force for every other host (embedded sites);
// without one, nothing is proxied at all.
void configureProxy(WebKitNetworkSession* session) {
  const char* http = envProxy("http_proxy", "HTTP_PROXY");
  const char* https = envProxy("https_proxy", "HTTPS_PROXY");
  const char* all = envProxy("all_proxy", "ALL_PROXY");
  if (http == nullptr && https == nullptr && all == nullptr) {
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  std::vector<std::string> ignore = {"localhost", "127.0.0.0/8", "::1"};
  if (const char* noProxy = envProxy("no_proxy", "NO_PROXY")) {
    gchar** parts = g_strsplit(noProxy, ",", -1);
    for (gchar** p = parts; *p != nullptr; ++p) {
      std::string host = g_strstrip(*p);
      if (!host.empty()) ignore.push_back(host);
    }
    g_strfreev(parts);
  }
  std::vector<const char*> ignoreList;
  for (const std::string& h : ignore) ignoreList.push_back(h.c_str());
  ignoreList.push_back(nullptr);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(all, ignoreList.data());
  if (http != nullptr) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", http);
  if (https != nullptr) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", https);
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

NavigationActionPolicy apply(WebKitPolicyDecision* decision, NavigationActionPolicy policy) {
  switch (policy) {
    case NavigationActionPolicy::allow: webkit_policy_decision_use(decision); break;
    case NavigationActionPolicy::cancel: webkit_policy_decision_ignore(decision); break;
    case NavigationActionPolicy::download: webkit_policy_decision_download(decision); break;
  }
  return policy;
}

std::optional<std::string> nonEmpty(const char* s) {
  if (s == nullptr || *s == '\0') return std::nullopt;
  return std::string(s);
}

}  // namespace

LoadError translateLoadError(const GError* error, const std::string& failingURI) {
  LoadError out;
  out.failingURL = nonEmpty(failingURI.c_str());
  if (error == nullptr) {
    out.domain = "QuilloryDeskError";
    out.code = 1;
    out.description = desktopTexts()(TextId::loadFailed);
    return out;
  }
  out.description = error->message != nullptr ? error->message : "";
  out.domain = g_quark_to_string(error->domain);
  out.code = error->code;
  auto url = [&](long code) {
    out.domain = std::string(kURLErrorDomain);
    out.code = code;
  };
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: url(urlerror::cannotConnectToHost); break;
      case G_IO_ERROR_PARTIAL_INPUT:
      case G_IO_ERROR_CONNECTION_CLOSED: url(urlerror::networkConnectionLost); break;
      case G_IO_ERROR_TIMED_OUT: url(urlerror::timedOut); break;
      case G_IO_ERROR_NETWORK_UNREACHABLE: url(urlerror::notConnectedToInternet); break;
      case G_IO_ERROR_CANCELLED: url(urlerror::cancelled); break;
      default: break;
    }
  } else if (error->domain == G_RESOLVER_ERROR) {
    if (error->code == G_RESOLVER_ERROR_NOT_FOUND) url(urlerror::cannotFindHost);
  } else if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) url(urlerror::cancelled);
  } else if (error->domain == WEBKIT_POLICY_ERROR) {
    if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
      out.domain = std::string(kWebKitErrorDomain);
      out.code = 102;
    }
  } else if (error->domain == WEBKIT_MEDIA_ERROR) {
    if (error->code == WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD) {
      out.domain = std::string(kWebKitErrorDomain);
      out.code = 204;
    }
  }
  return out;
}

WebKitNetworkSession* WebKitBoardView::makeSession() {
  std::filesystem::path data = Paths::webkitRoot() / std::string(K::appId);
  std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / std::string(K::appId);
  WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
  configureProxy(session);
  return session;
}

WebKitBoardView::WebKitBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate,
                                 AppDelegate& controller, std::int64_t boardPort)
    : delegate_(delegate), controller_(controller), boardPort_(boardPort) {
  session_ = makeSession();

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent_with_application_details(
      settings, config.applicationName.c_str(),
      config.applicationVersion.empty() ? "0" : config.applicationVersion.c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Test-only: fake cameras and microphones, so capture can be exercised headless.
  if (envIs("QUILLORY_DESK_TEST_MOCK_CAPTURE", "1")) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view_);
  gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);

  // No pinch magnification: the view's zoom gesture never runs.
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(view_));
  for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_ZOOM(c)) gtk_event_controller_set_propagation_phase(c, GTK_PHASE_NONE);
    g_object_unref(c);
  }
  g_object_unref(controllers);

  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  if (config.zoom) webkit_web_view_set_zoom_level(view_, *config.zoom);

  g_signal_connect_swapped(view_, "load-changed", G_CALLBACK(+[](WebKitBoardView* self, WebKitLoadEvent e) {
                             self->onLoadChanged(e);
                           }),
                           this);
  // A page's own navigations show their address here, not yet at STARTED.
  g_signal_connect_swapped(view_, "notify::uri", G_CALLBACK(+[](WebKitBoardView* self) {
                             const char* uri = webkit_web_view_get_uri(self->view_);
                             if (!self->committed_ && webkit_web_view_is_loading(self->view_) && uri != nullptr &&
                                 self->diverted_ != uri) {
                               self->divertMainFrame(uri);
                             }
                           }),
                           this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
                     return static_cast<WebKitBoardView*>(self)->onLoadFailed(uri, error);
                   }),
                   this);
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
                     return static_cast<WebKitBoardView*>(self)->onDecidePolicy(d, t);
                   }),
                   this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* a, gpointer self) {
                     return static_cast<WebKitBoardView*>(self)->onCreate(a);
                   }),
                   this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, gpointer self) {
                     return static_cast<WebKitBoardView*>(self)->onScriptDialog(d);
                   }),
                   this);
  g_signal_connect(view_, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* r, gpointer self) {
                     return static_cast<WebKitBoardView*>(self)->onFileChooser(r);
                   }),
                   this);
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer self) {
                     return static_cast<WebKitBoardView*>(self)->onPermission(r);
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     trace::line("web-process", "terminated");
                     static_cast<WebKitBoardView*>(self)->delegate_.webProcessTerminated();
                   }),
                   this);
  g_signal_connect(session_, "download-started",
                   G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* d, gpointer self) {
                     static_cast<WebKitBoardView*>(self)->onDownloadStarted(d);
                   }),
                   this);
}

WebKitBoardView::~WebKitBoardView() {
  cancelTimeout();
  for (WebKitDownload* d : downloads_) {
    g_signal_handlers_disconnect_by_data(d, this);
    downloadReports().erase(d);
    g_object_unref(d);
  }
  g_signal_handlers_disconnect_by_data(session_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
  g_object_unref(session_);
}

void WebKitBoardView::cancelTimeout() {
  if (timeout_ != 0) {
    g_source_remove(timeout_);
    timeout_ = 0;
  }
}

void WebKitBoardView::load(const std::string& url, Seconds timeout) {
  cancelTimeout();
  committed_ = false;
  timeoutURL_ = url;
  trace::line("load", url);
  webkit_web_view_load_uri(view_, url.c_str());
  auto ms = static_cast<guint>(std::max(0.0, timeout.count()) * 1000.0);
  // WebKit has no request timeout of its own: a server that accepts and never
  // answers would keep the status screen up for ever.
  timeout_ = g_timeout_add(
      ms,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WebKitBoardView*>(data);
        self->timeout_ = 0;
        if (self->committed_) return G_SOURCE_REMOVE;
        webkit_web_view_stop_loading(self->view_);
        LoadError error{std::string(kURLErrorDomain), urlerror::timedOut, desktopTexts()(TextId::loadTimedOut),
                        self->timeoutURL_};
        self->delegate_.didFailProvisional(error);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitBoardView::reload() { webkit_web_view_reload(view_); }

std::optional<std::string> WebKitBoardView::currentURL() const { return nonEmpty(webkit_web_view_get_uri(view_)); }

double WebKitBoardView::zoom() const { return webkit_web_view_get_zoom_level(view_); }

void WebKitBoardView::setZoom(double zoom) { webkit_web_view_set_zoom_level(view_, zoom); }

void WebKitBoardView::editingCommand(const char* command) { webkit_web_view_execute_editing_command(view_, command); }

// A main-frame navigation whose verdict depends on the frame is let through
// the navigation stage; once WebKit says it is the main frame (load started,
// or redirected), anything that is not the board's is stopped here and
// decided as a main-frame navigation, before any of it is shown.
bool WebKitBoardView::divertMainFrame(const char* uri) {
  if (uri == nullptr || *uri == '\0') return false;
  if (linkDecision(uri, true, boardPort_) == LinkDecision::inApp) return false;
  trace::line("divert", uri);
  diverted_ = uri;
  NavigationAction action;
  action.url = std::string(uri);
  action.mainFrame = true;
  controller_.decidePolicyForNavigationAction(action);
  webkit_web_view_stop_loading(view_);
  return true;
}

void WebKitBoardView::onLoadChanged(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      committed_ = false;
      failed_ = false;
      diverted_.clear();
      divertMainFrame(webkit_web_view_get_uri(view_));
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;  // the new address arrives through notify::uri
    case WEBKIT_LOAD_COMMITTED:
      committed_ = true;
      cancelTimeout();
      trace::line("commit", webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "");
      delegate_.didCommit();
      break;
    case WEBKIT_LOAD_FINISHED:
      if (!failed_) {
        trace::line("finish", webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "");
        delegate_.didFinish();
      }
      break;
  }
}

gboolean WebKitBoardView::onLoadFailed(const char* uri, GError* error) {
  failed_ = true;
  // Failures after a commit are not provisional: not reported.
  if (committed_) return TRUE;
  cancelTimeout();
  // Only main-frame loads fail here: one that never reached a response (no
  // such host, say) is decided as the main-frame navigation it was.
  if (uri != nullptr && diverted_ != uri) divertMainFrame(uri);
  LoadError translated = translateLoadError(error, uri != nullptr ? uri : "");
  if (uri != nullptr && diverted_ == uri) {
    // A page decided by the link policy ends as a navigation it cancelled.
    translated.domain = std::string(kWebKitErrorDomain);
    translated.code = 102;
  }
  trace::line("load-failed", translated.domain + " " + std::to_string(translated.code) + " " + (uri ? uri : ""));
  delegate_.didFailProvisional(translated);
  return TRUE;  // never WebKit's own error page
}

gboolean WebKitBoardView::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationAction asked;
    asked.url = nonEmpty(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
    asked.hasTargetFrame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
    if (asked.hasTargetFrame && asked.url) {
      // WebKitGTK does not tell the frame here. When the verdict differs
      // between main frame and subframe (outside http(s), data:), let it go
      // on and decide once the frame is known (divertMainFrame, RESPONSE).
      LinkDecision main = linkDecision(*asked.url, true, boardPort_);
      LinkDecision sub = linkDecision(*asked.url, false, boardPort_);
      auto parts = parseUrl(*asked.url);
      bool handedOff = parts && isHandedToSystemScheme(parts->scheme) && parts->scheme != "http" &&
                       parts->scheme != "https";
      if (main != sub && !handedOff) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    apply(decision, controller_.decidePolicyForNavigationAction(asked));
    return TRUE;
  }

  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(rd);
    std::optional<std::string> uri = nonEmpty(webkit_uri_response_get_uri(response));
    if (!uri) uri = nonEmpty(webkit_uri_request_get_uri(request));
    bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
    if (uri && linkDecision(*uri, mainFrame, boardPort_) != LinkDecision::inApp) {
      if (mainFrame && *uri != diverted_) {
        NavigationAction action;
        action.url = uri;
        action.mainFrame = true;
        controller_.decidePolicyForNavigationAction(action);
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    NavigationResponse asked;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    asked.isHTTP = headers != nullptr;
    if (headers != nullptr) {
      if (const char* cd = soup_message_headers_get_one(headers, "Content-Disposition")) asked.contentDisposition = cd;
    }
    asked.canShowMIMEType = webkit_response_policy_decision_is_mime_type_supported(rd);
    if (controller_.decidePolicyForNavigationResponse(asked) == NavigationResponsePolicy::download) {
      webkit_policy_decision_download(decision);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }
  return FALSE;
}

GtkWidget* WebKitBoardView::onCreate(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::optional<std::string> url = nonEmpty(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
  trace::line("new-window", url.value_or(""));
  controller_.createWebView(url);
  return nullptr;  // never a second window
}

gboolean WebKitBoardView::onScriptDialog(WebKitScriptDialog* dialog) {
  const char* message = webkit_script_dialog_get_message(dialog);
  std::string text = message != nullptr ? message : "";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      webkit_script_dialog_ref(dialog);
      controller_.runAlert(text, [dialog] {
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_ref(dialog);
      controller_.runConfirm(text, [dialog](bool ok) {
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
      webkit_script_dialog_ref(dialog);
      controller_.runPrompt(text, std::string(def != nullptr ? def : ""),
                            [dialog](std::optional<std::string> answer) {
                              // Not setting a text is what the page sees as null.
                              if (answer) webkit_script_dialog_prompt_set_text(dialog, answer->c_str());
                              webkit_script_dialog_close(dialog);
                              webkit_script_dialog_unref(dialog);
                            });
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // No question on leaving a page: it may always go.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      return TRUE;
  }
  return FALSE;
}

gboolean WebKitBoardView::onFileChooser(WebKitFileChooserRequest* request) {
  g_object_ref(request);
  bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  // WebKitGTK does not say whether the input takes folders (webkitdirectory).
  controller_.runOpenPanel(multiple, false, [request](std::optional<std::vector<std::filesystem::path>> files) {
    if (files && !files->empty()) {
      std::vector<const char*> list;
      for (const auto& f : *files) list.push_back(f.c_str());
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, list.data());
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
  });
  return TRUE;
}

gboolean WebKitBoardView::onPermission(WebKitPermissionRequest* request) {
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    // WebKitGTK names no requesting frame: the main frame's origin decides.
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri != nullptr && *uri != '\0') {
      WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
      const char* scheme = webkit_security_origin_get_protocol(origin);
      const char* host = webkit_security_origin_get_host(origin);
      allow = controller_.decideMediaCapture(scheme != nullptr ? scheme : "", host != nullptr ? host : "",
                                             webkit_security_origin_get_port(origin));
      webkit_security_origin_unref(origin);
    }
    trace::line("media", std::string(allow ? "granted " : "denied ") + (uri ? uri : ""));
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void WebKitBoardView::onDownloadStarted(WebKitDownload* download) {
  g_object_ref(download);
  downloads_.insert(download);
  downloadReports()[download] = false;
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer data) -> gboolean {
                     auto* self = static_cast<WebKitBoardView*>(data);
                     auto dest = self->controller_.decideDownloadDestination(reinterpret_cast<DownloadId>(d),
                                                                             suggested != nullptr ? suggested : "");
                     if (!dest) {
                       // No Downloads folder: a cancelled download, nothing to report.
                       downloadReports()[d] = true;
                       trace::line("download-cancelled", suggested != nullptr ? suggested : "");
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     trace::line("download", dest->string());
                     // The controller reserved the name by creating it; write into it.
                     webkit_download_set_allow_overwrite(d, TRUE);
                     webkit_download_set_destination(d, dest->c_str());
                     return TRUE;
                   }),
                   this);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer data) {
                     auto* self = static_cast<WebKitBoardView*>(data);
                     auto it = downloadReports().find(d);
                     if (it == downloadReports().end() || it->second) return;
                     it->second = true;
                     trace::line("download-failed", "");
                     self->controller_.downloadDidFail(reinterpret_cast<DownloadId>(d));
                   }),
                   this);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                     auto* self = static_cast<WebKitBoardView*>(data);
                     auto it = downloadReports().find(d);
                     bool reported = it == downloadReports().end() || it->second;
                     downloadReports().erase(d);
                     self->downloads_.erase(d);
                     g_signal_handlers_disconnect_by_data(d, self);
                     if (!reported) {
                       const char* dest = webkit_download_get_destination(d);
                       trace::line("download-finished", dest != nullptr ? dest : "");
                       self->controller_.downloadDidFinish(reinterpret_cast<DownloadId>(d));
                     }
                     g_object_unref(d);
                   }),
                   this);
}

}  // namespace quillory
