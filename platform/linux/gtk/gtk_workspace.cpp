/*
 * Hands web addresses, files and folders to the desktop's own services. openURL and openFolder
 * both end in launchDefault, while revealFile first asks the file manager over the session bus and
 * falls back to openFolder. Launches and the bus call finish later on the main loop, so a failure
 * shows up in the trace or the fallback and not at the caller.
 */
#include "platform/linux/gtk/gtk_workspace.h"

#include "platform/linux/glib/own_environment.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

void launchDefault(const std::string& uri) {
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  withoutOwnVariables(context);
  // The launch ends after this function has returned, so the callback gets its own copy of the URI
  // and frees it on success and failure alike.
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* uri = static_cast<char*>(data);
        GError* error = nullptr;
        // A scheme nobody handles is not reported to the user.
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          trace::line("open-failed", std::string(uri) + " " + (error ? error->message : ""));
          g_clear_error(&error);
        }
        g_free(uri);
      },
      g_strdup(uri.c_str()));
  if (context != nullptr) g_object_unref(context);
}

std::string fileURI(const std::filesystem::path& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

void GtkWorkspace::openURL(const std::string& url) {
  trace::line("open", url);
  launchDefault(url);
}

void GtkWorkspace::revealFile(const std::filesystem::path& file) {
  trace::line("reveal", file.string());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    openFolder(file.parent_path());
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", fileURI(file).c_str());
  // The reply arrives after `file` may be gone, so the callback owns this copy of the folder and
  // deletes it on both paths.
  auto* parent = new std::filesystem::path(file.parent_path());
  // Without a file manager on the bus, open the folder instead.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* folder = static_cast<std::filesystem::path*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) {
          g_variant_unref(reply);
        } else {
          g_clear_error(&error);
          // openFolder uses no members, so a temporary object does; capturing `this` would tie the
          // pending call to the workspace's lifetime. An error reply and the 5000 ms timeout both
          // land here.
          GtkWorkspace().openFolder(*folder);
        }
        delete folder;
      },
      parent);
  g_object_unref(bus);
}

void GtkWorkspace::openFolder(const std::filesystem::path& folder) {
  trace::line("open-folder", folder.string());
  launchDefault(fileURI(folder));
}

void GtkWorkspace::beep() {
  trace::line("beep", "");
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

void GtkWorkspace::announceDownload(const std::filesystem::path& file) {
  trace::line("announce", file.string());
  std::string uri = fileURI(file);
  if (!uri.empty()) gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri.c_str());
}

std::optional<std::filesystem::path> GtkWorkspace::downloadsFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib returns null when no such folder is configured. The string stays GLib's and must not be
  // freed.
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace quillory
