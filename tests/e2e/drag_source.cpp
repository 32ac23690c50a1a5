// A window to drag from, as a browser's link or a file manager's file is
// dragged: a press anywhere in it starts a drag of ITEM, offered as
// text/uri-list and as text/plain (or as text/plain alone with --text). Each
// drag's end goes to standard output: "drag-end moved|copied|none" or
// "drag-cancel <reason>". Text alone is offered to be copied only: WebKit
// finishes a drop it takes with every action the source offered, which GDK
// refuses (a critical, and the source never hears the end).
//
//   quillory-drag-source [--text] ITEM
//
// SIGTERM closes it.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

GdkContentProvider* offer(const char* item, bool textOnly) {
  GValue text = G_VALUE_INIT;
  g_value_init(&text, G_TYPE_STRING);
  g_value_set_string(&text, item);
  GdkContentProvider* plain = gdk_content_provider_new_for_value(&text);
  g_value_unset(&text);
  if (textOnly) return plain;
  const std::string list = std::string(item) + "\r\n";
  GBytes* bytes = g_bytes_new(list.data(), list.size());
  GdkContentProvider* uris = gdk_content_provider_new_for_bytes("text/uri-list", bytes);
  g_bytes_unref(bytes);
  GdkContentProvider* both[] = {uris, plain};
  return gdk_content_provider_new_union(both, 2);
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool textOnly = argc == 3 && std::strcmp(argv[1], "--text") == 0;
  if (argc != (textOnly ? 3 : 2)) {
    std::fprintf(stderr, "usage: quillory-drag-source [--text] ITEM\n");
    return 2;
  }
  const char* item = argv[argc - 1];
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
  GtkWidget* label = gtk_label_new("drag me");
  gtk_window_set_child(GTK_WINDOW(window), label);

  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(
      source,
      textOnly ? GDK_ACTION_COPY : static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  GdkContentProvider* content = offer(item, textOnly);
  gtk_drag_source_set_content(source, content);
  g_object_unref(content);
  g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag* drag, gboolean, gpointer) {
                     const GdkDragAction a = gdk_drag_get_selected_action(drag);
                     say(a == GDK_ACTION_MOVE   ? "drag-end moved"
                         : a == GDK_ACTION_COPY ? "drag-end copied"
                         : a == GDK_ACTION_LINK ? "drag-end linked"
                                                : "drag-end none");
                   }),
                   nullptr);
  g_signal_connect(source, "drag-cancel",
                   G_CALLBACK(+[](GtkDragSource*, GdkDrag*, GdkDragCancelReason reason, gpointer) -> gboolean {
                     say(reason == GDK_DRAG_CANCEL_NO_TARGET        ? "drag-cancel no-target"
                         : reason == GDK_DRAG_CANCEL_USER_CANCELLED ? "drag-cancel user"
                                                                    : "drag-cancel error");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer) { say("shown"); }), nullptr);

  bool closed = false;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer done) { *static_cast<bool*>(done) = true; }),
                   &closed);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer w) -> gboolean {
        gtk_window_destroy(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
      },
      window);
  gtk_window_present(GTK_WINDOW(window));
  while (!closed) g_main_context_iteration(nullptr, TRUE);
  return 0;
}
