// Prints the clipboard's text, as another application pasting it would get
// it: a small window of its own (Wayland offers the clipboard only to the
// window with the keyboard), the text read once it is active. Exits 1 with no
// text within 20 s.
//
//   quillory-clipboard-reader
#include <gtk/gtk.h>

#include <cstdio>

namespace {

int status = 1;
bool asked = false;

void read(GtkWindow* window) {
  if (asked || !gtk_window_is_active(window)) return;
  asked = true;
  gdk_clipboard_read_text_async(
      gtk_widget_get_clipboard(GTK_WIDGET(window)), nullptr,
      +[](GObject* clipboard, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(clipboard), result, &error)) {
          std::fputs(text, stdout);
          status = 0;
          g_free(text);
        } else {
          std::fprintf(stderr, "no text: %s\n", error != nullptr ? error->message : "none");
          g_clear_error(&error);
        }
        gtk_window_destroy(GTK_WINDOW(data));
      },
      window);
}

}  // namespace

int main() {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "clipboard reader");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) { read(w); }),
                   nullptr);
  bool done = false;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &done);
  g_timeout_add_seconds(
      20,
      +[](gpointer w) -> gboolean {
        gtk_window_destroy(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
      },
      window);
  gtk_window_present(GTK_WINDOW(window));
  while (!done) g_main_context_iteration(nullptr, TRUE);
  return status;
}
