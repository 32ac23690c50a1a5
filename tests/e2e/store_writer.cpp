// Makes a store the way WebKitGTK itself writes one: a web view whose network
// session keeps its data in DATA_DIR loads URL, whose page sets localStorage
// and then sets its title to "stored". Ends once WebKit has closed the store.
//
//   quillory-store-writer DATA_DIR URL
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include "tests/support/main_loop.h"

namespace fs = std::filesystem;

namespace {

using quillory::testing::runUntil;
using namespace std::chrono_literals;

// WebKit's write-ahead logs of localStorage databases under storage/.
bool hasWriteAheadLog(const fs::path& storage) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(storage, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == "localstorage.sqlite3-wal") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quillory-store-writer DATA_DIR URL\n");
    return 2;
  }
  gtk_init();
  const fs::path data = argv[1];
  const fs::path storage = data / "storage";
  bool stored = false;
  {
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), (data / "cache").c_str());
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    g_object_ref_sink(view);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, argv[2]);
    stored = runUntil([&] { return g_strcmp0(webkit_web_view_get_title(view), "stored") == 0; }, 60s) &&
             // The network process writes the value a moment later: its log appears.
             runUntil([&] { return hasWriteAheadLog(storage); }, 60s);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(view);
    g_object_unref(session);
  }
  // Closing the session closes the database, which folds the log in and removes it.
  if (!stored || !runUntil([&] { return !hasWriteAheadLog(storage); }, 60s)) {
    std::fprintf(stderr, "quillory-store-writer: WebKit did not write the store in %s\n", storage.c_str());
    return 1;
  }
  return 0;
}
