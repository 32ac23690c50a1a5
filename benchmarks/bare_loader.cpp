// The benchmark's reference: a GtkApplication with one window holding one
// WebKitWebView on a page, nothing else; with --no-web, a bare GTK 4 window
// with one label; with --pulse, that window with a pulsing progress bar under
// the label, as GTK apps show a wait.
// It names its window as the app does, so the launch probe sees both alike,
// and says on standard error when the page's load has finished. SIGUSR2 hides
// the window, as closing hides the app's. With QUILLORY_DESK_TRACE=monotonic
// its lines, as the app's, are led by the monotonic time in milliseconds, and
// it also says when its view was made, its load started and its first frame
// was drawn.
//
//   quillory-bare-loader URL | --no-web | --pulse
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const bool timed = g_strcmp0(g_getenv("QUILLORY_DESK_TRACE"), "monotonic") == 0;

void say(const char* what) {
  if (timed) std::fprintf(stderr, "@%.3f ", double(g_get_monotonic_time()) / 1e3);
  std::fprintf(stderr, "bare: %s\n", what);
  std::fflush(stderr);
}

const char* url = nullptr;
bool pulse = false;
GtkWidget* window = nullptr;

void activate(GtkApplication* app, gpointer) {
  window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Quillory Desk");
  // The app's first-launch size on this screen.
  GdkDisplay* display = gdk_display_get_default();
  GListModel* monitors = gdk_display_get_monitors(display);
  int width = 1320, height = 860;
  if (auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0))) {
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    width = std::min(width, g.width - 40);
    height = std::min(height, g.height - 40);
    g_object_unref(monitor);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (url != nullptr) {
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                       if (e == WEBKIT_LOAD_COMMITTED) say("commit");
                       if (e == WEBKIT_LOAD_FINISHED) say("finish");
                     }),
                     nullptr);
    say("view created");
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    say("load started");
  } else if (pulse) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(box), gtk_label_new("Quillory Desk"));
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_widget_set_size_request(bar, 320, -1);
    gtk_box_append(GTK_BOX(box), bar);
    gtk_window_set_child(GTK_WINDOW(window), box);
    g_timeout_add(
        120,
        +[](gpointer b) -> gboolean {
          gtk_progress_bar_pulse(GTK_PROGRESS_BAR(b));
          return G_SOURCE_CONTINUE;
        },
        bar);
  } else {
    // One line of text: the probe counts a frame once the window shows more than its fill.
    gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("Quillory Desk"));
  }
  gtk_window_present(GTK_WINDOW(window));
  if (timed) {
    static bool drawn = false;
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                       if (!std::exchange(drawn, true)) say("first frame");
                     }),
                     nullptr);
  }
  g_application_hold(G_APPLICATION(app));  // hiding the window does not end it
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillory-bare-loader URL | --no-web | --pulse\n");
    return 2;
  }
  pulse = std::strcmp(argv[1], "--pulse") == 0;
  if (!pulse && std::strcmp(argv[1], "--no-web") != 0) url = argv[1];
  GtkApplication* app = gtk_application_new("com.quillory.BareLoader", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  g_unix_signal_add(
      SIGUSR2,
      +[](gpointer) -> gboolean {
        if (window != nullptr) gtk_widget_set_visible(window, FALSE);
        say("window hidden");
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer a) -> gboolean {
        g_application_quit(G_APPLICATION(a));
        return G_SOURCE_REMOVE;
      },
      app);
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
