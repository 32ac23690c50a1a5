// A drop on the board's web view is a navigation: each dropped URL is asked of
// the controller as a main-frame link would be, and its verdict applied here.
#include "platform/linux/gtk/board_drops.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/linux/gtk/trace.h"

namespace quillory {

namespace {

// The formats a drop carries a URL in (a link, or a file by its file: URL).
// Any of them makes the drop ours: WebKit would load the URL itself.
constexpr std::array kURLFormats = {"text/uri-list", "_NETSCAPE_URL", "text/x-moz-url", "application/vnd.portal.files",
                                    "application/vnd.portal.filetransfer"};
// The ones read, in this order; a drop of the portal's file lists alone is not
// read, and so goes nowhere (file: URLs stay out of the window anyway).
const char* kReadFormats[] = {"text/uri-list", "_NETSCAPE_URL", "text/x-moz-url", nullptr};
// A link list is short; a source that sends more gets its first 64 KiB read.
constexpr gsize kMaxRead = 64 * 1024;

GdkContentFormats* urlFormats() {
  GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
  for (const char* mime : kURLFormats) gdk_content_formats_builder_add_mime_type(builder, mime);
  return gdk_content_formats_builder_free_to_formats(builder);
}

// One drop's data as it is read. The view may go meanwhile: `cancellable` is
// its, cancelled then, and `owner` is used only while it is not.
struct DropRead {
  BoardDrops* owner;
  GdkDrop* drop;
  GCancellable* cancellable;
  std::string mime;
  GInputStream* stream = nullptr;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kMaxRead);

  DropRead(BoardDrops* o, GdkDrop* d, GCancellable* c)
      : owner(o), drop(GDK_DROP(g_object_ref(d))), cancellable(G_CANCELLABLE(g_object_ref(c))) {}
  ~DropRead() {
    g_clear_object(&stream);
    g_object_unref(cancellable);
    g_object_unref(drop);
  }
  DropRead(const DropRead&) = delete;
  DropRead& operator=(const DropRead&) = delete;
};

// The drop's URLs by its format: a URI list (comments skipped), or the first
// line of a Netscape or Mozilla URL (the rest is its title).
std::vector<std::string> urlsOf(const std::string& mime, const char* data, gsize size) {
  std::string text;
  if (mime == "text/x-moz-url") {
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(data), static_cast<glong>(size / 2), nullptr,
                                  nullptr, nullptr);
    if (utf8 != nullptr) text = utf8;
    g_free(utf8);
  } else {
    text.assign(data, size);
  }
  std::vector<std::string> urls;
  gchar** list = g_uri_list_extract_uris(text.c_str());
  for (gchar** u = list; u != nullptr && *u != nullptr; ++u) {
    if (**u != '\0') urls.emplace_back(*u);
    if (mime != "text/uri-list") break;
  }
  g_strfreev(list);
  return urls;
}

// COPY where the source offers it: never a MOVE that would have it delete a
// file it only lent.
GdkDragAction finishAction(GdkDrop* drop) {
  const GdkDragAction offered = gdk_drop_get_actions(drop);
  for (GdkDragAction a : {GDK_ACTION_COPY, GDK_ACTION_LINK, GDK_ACTION_MOVE})
    if ((offered & a) != 0) return a;
  return static_cast<GdkDragAction>(0);
}

void onRead(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DropRead> read(static_cast<DropRead*>(data));
  gsize size = 0;
  GError* error = nullptr;
  const bool ok = g_input_stream_read_all_finish(G_INPUT_STREAM(stream), result, &size, &error);
  g_clear_error(&error);
  bool taken = false;
  if (ok && !g_cancellable_is_cancelled(read->cancellable))
    taken = read->owner->navigate(urlsOf(read->mime, read->buffer.get(), size));
  gdk_drop_finish(read->drop, taken ? finishAction(read->drop) : static_cast<GdkDragAction>(0));
}

void onOpened(GObject* drop, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DropRead> read(static_cast<DropRead*>(data));
  const char* mime = nullptr;
  GError* error = nullptr;
  read->stream = gdk_drop_read_finish(GDK_DROP(drop), result, &mime, &error);
  g_clear_error(&error);
  if (read->stream == nullptr || mime == nullptr) {
    gdk_drop_finish(read->drop, static_cast<GdkDragAction>(0));
    return;
  }
  read->mime = mime;
  DropRead* r = read.release();
  g_input_stream_read_all_async(r->stream, r->buffer.get(), kMaxRead, G_PRIORITY_DEFAULT, r->cancellable, onRead, r);
}

}  // namespace

BoardDrops::BoardDrops(WebKitWebView* view, BoardViewDelegate& delegate)
    : view_(view), delegate_(delegate), cancellable_(g_cancellable_new()) {
  target_ = gtk_drop_target_async_new(urlFormats(),
                                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  // Ahead of WebKit's own target, which the view has in the bubble phase: a
  // drop this one takes never reaches it.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target_), GTK_PHASE_CAPTURE);
  // Ours by its formats alone, whatever actions the source offers.
  g_signal_connect(target_, "accept", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, gpointer) -> gboolean {
                     GdkContentFormats* ours = urlFormats();
                     const bool match = gdk_content_formats_match(ours, gdk_drop_get_formats(drop));
                     gdk_content_formats_unref(ours);
                     return match;
                   }),
                   nullptr);
  g_signal_connect(target_, "drop",
                   G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, double, double, gpointer self) -> gboolean {
                     return static_cast<BoardDrops*>(self)->onDrop(drop);
                   }),
                   this);
  g_object_ref(target_);
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target_));
}

BoardDrops::~BoardDrops() {
  g_cancellable_cancel(cancellable_);
  g_signal_handlers_disconnect_by_data(target_, this);
  gtk_widget_remove_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target_));
  g_object_unref(target_);
  g_object_unref(cancellable_);
}

gboolean BoardDrops::onDrop(GdkDrop* drop) {
  auto* read = new DropRead(this, drop, cancellable_);
  gdk_drop_read_async(drop, kReadFormats, G_PRIORITY_DEFAULT, cancellable_, onOpened, read);
  return TRUE;
}

bool BoardDrops::navigate(const std::vector<std::string>& urls) {
  bool taken = false;
  bool loaded = false;
  std::vector<std::string> asked;
  for (const std::string& url : urls) {
    // A list that names one address twice hands it over once.
    if (std::find(asked.begin(), asked.end(), url) != asked.end()) continue;
    asked.push_back(url);
    const NavigationVerdict verdict = delegate_.decideNavigation({url, FrameKind::main, false});
    trace::line("drop", std::string(verdict == NavigationVerdict::allow      ? "allowed "
                                    : verdict == NavigationVerdict::handOver ? "handed-over "
                                                                             : "refused ") +
                            url);
    if (verdict == NavigationVerdict::allow && !loaded) {
      webkit_web_view_load_uri(view_, url.c_str());
      loaded = taken = true;
    } else if (verdict == NavigationVerdict::handOver) {
      taken = true;
    }
  }
  return taken;
}

}  // namespace quillory
