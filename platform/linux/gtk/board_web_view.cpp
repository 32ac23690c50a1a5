// The web view itself: its settings, its signals, and the BoardView port.
#include "platform/linux/gtk/board_web_view.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/settings.h"
#include "platform/linux/board_messages.h"
#include "platform/linux/glib/graphics_facts.h"
#include "platform/linux/gtk/board_download.h"
#include "platform/linux/gtk/board_drops.h"
#include "platform/linux/gtk/board_notifications.h"
#include "platform/linux/gtk/board_page_menu.h"
#include "platform/linux/gtk/board_page_requests.h"
#include "platform/linux/gtk/board_session.h"
#include "platform/linux/gtk/find_bar.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

namespace {

bool envIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

}  // namespace

namespace {

// No service workers in the window. A worker outlives its page and whatever
// checked that page: one planted while another user's program held the port
// would answer the board's pages later, one of a frame of any site would live
// on in the board's profile, and their notifications go to the desktop
// without the app seeing them. The board is served from this computer: a
// worker's offline copy has nothing to add.
void turnOffServiceWorkers(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "ServiceWorkers") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitBoardView::WebKitBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate) : delegate_(delegate) {
  session_ = makeBoardSession();
  loadExtension(config);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent_with_application_details(
      settings, config.applicationName.c_str(),
      config.applicationVersion.empty() ? "0" : config.applicationVersion.c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, config.developerTools ? TRUE : FALSE);
  turnOffServiceWorkers(settings);
  // Where GL is the CPU's (and the window draws with cairo), the page is drawn
  // without it too: the web process then sets up no GL of its own, and its
  // frames reach the window as plain images.
  if (glGoesUnused(machineGraphics())) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Test-only: fake cameras and microphones, so capture can be exercised headless.
  if (envIs("QUILLORY_DESK_TEST_MOCK_CAPTURE", "1")) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, "settings", settings, nullptr));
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
  connectSignals();
  startProcesses();
  trace::line("view", "created");
}

// The view is made before the board may be loaded: its page and network
// processes start now, so that the board's load finds them running. Neither
// step loads or navigates anything.
void WebKitBoardView::startProcesses() {
  // A message to the empty first page starts its page process; nobody answers
  // it. (Running a script would do too, but brings a script engine into this
  // process as well.)
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(board_messages::kStart, nullptr), nullptr,
                                       nullptr, nullptr);
  // A name lookup is the network process's work: it starts too. The board's
  // host is an address, so nothing is looked up.
  webkit_network_session_prefetch_dns(session_, "127.0.0.1");
}

// The extension, beside the executable in the bundle, is what knows frames:
// it needs the board before the first web process starts.
void WebKitBoardView::loadExtension(const BoardViewConfig& config) {
  WebKitWebContext* context = webkit_web_context_get_default();
  if (auto bundle = Paths::bundle()) {
    const std::filesystem::path dir = *bundle / "lib" / "quillory-desk" / "web-extensions";
    webkit_web_context_set_web_process_extensions_directory(context, dir.c_str());
  }
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, board_messages::initializationData({config.boardPort, config.boardHosts}));
}

void WebKitBoardView::connectSignals() {
  g_signal_connect(view_, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                     if (g_strcmp0(webkit_user_message_get_name(message), board_messages::kMainFrameRequest) != 0)
                       return FALSE;
                     GVariant* p = webkit_user_message_get_parameters(message);
                     if (p != nullptr && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING))
                       static_cast<WebKitBoardView*>(self)->onMainFrameKnown(g_variant_get_string(p, nullptr));
                     return TRUE;
                   }),
                   this);
  g_signal_connect_swapped(view_, "load-changed",
                           G_CALLBACK(+[](WebKitBoardView* self, WebKitLoadEvent e) { self->onLoadChanged(e); }), this);
  // A page's own navigations show their address here, not yet at STARTED.
  g_signal_connect_swapped(view_, "notify::uri", G_CALLBACK(+[](WebKitBoardView* self) {
                             if (!self->committed_ && webkit_web_view_is_loading(self->view_))
                               self->onMainFrameKnown(webkit_web_view_get_uri(self->view_));
                           }),
                           this);
  // A screen reader names the view by its page, as a browser's tab.
  g_signal_connect(view_, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     const char* title = webkit_web_view_get_title(view);
                     if (title != nullptr && *title != '\0') {
                       gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
                     } else {
                       gtk_accessible_reset_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL);
                     }
                   }),
                   nullptr);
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
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* a, gpointer self) {
                     return static_cast<WebKitBoardView*>(self)->onCreate(a);
                   }),
                   this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, gpointer self) {
                     return runScriptDialog(static_cast<WebKitBoardView*>(self)->delegate_, d);
                   }),
                   this);
  g_signal_connect(view_, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* r, gpointer self) {
                     return runFileChooser(static_cast<WebKitBoardView*>(self)->delegate_, r);
                   }),
                   this);
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* r, gpointer self) {
                     return decidePermission(static_cast<WebKitBoardView*>(self)->delegate_, view, r);
                   }),
                   this);
  notifications_ = std::make_unique<BoardNotifications>(view_, delegate_);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // endPage: no crash
                     trace::line("web-process", "terminated");
                     static_cast<WebKitBoardView*>(self)->delegate_.webProcessTerminated();
                   }),
                   this);
  // The page's window.print() is the Print command's to allow.
  g_signal_connect(view_, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer self) -> gboolean {
                     static_cast<WebKitBoardView*>(self)->delegate_.pageAsksToPrint();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer self) {
                     return keepContextMenuItems(static_cast<WebKitBoardView*>(self)->delegate_, menu, hit);
                   }),
                   this);
  // Tests wait for a menu to be gone before the next click: a click while it
  // closes is lost to it.
  if (trace::enabled())
    g_signal_connect(view_, "context-menu-dismissed",
                     G_CALLBACK(+[](WebKitWebView*, gpointer) { trace::line("context-menu", "closed"); }), nullptr);
  checkSpellingOnceEditing(view_);
  // A dropped link is a navigation, decided as a clicked one.
  drops_ = std::make_unique<BoardDrops>(view_, delegate_);
  g_signal_connect(session_, "download-started",
                   G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* d, gpointer self) {
                     static_cast<WebKitBoardView*>(self)->onDownloadStarted(d);
                   }),
                   this);
}

WebKitBoardView::~WebKitBoardView() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  findBar_.reset();
  drops_.reset();
  cancelTimeout();
  downloads_.clear();
  g_signal_handlers_disconnect_by_data(session_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
  g_object_unref(session_);
}

void WebKitBoardView::onDownloadStarted(WebKitDownload* download) {
  const DownloadId id = nextDownload_++;
  downloads_[id] =
      std::make_unique<BoardDownload>(download, id, delegate_, [this](DownloadId done) { downloads_.erase(done); });
}

void WebKitBoardView::reload() {
  ended_ = false;
  webkit_web_view_reload(view_);
}

std::optional<std::string> WebKitBoardView::currentURL() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return std::string(uri);
}

double WebKitBoardView::zoom() const { return webkit_web_view_get_zoom_level(view_); }

void WebKitBoardView::setZoom(double zoom) { webkit_web_view_set_zoom_level(view_, zoom); }

}  // namespace quillory
