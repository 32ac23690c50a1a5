#include "platform/linux/gtk/desktop_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/renderer_choice.h"
#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/glib/glib_ports.h"
#include "platform/linux/glib/graphics_facts.h"
#include "platform/linux/glib/install_watch.h"
#include "platform/linux/glib/own_environment.h"
#include "platform/linux/glib/socket_owner.h"
#include "platform/linux/glib/web_sandbox_check.h"
#include "platform/linux/gtk/board_session.h"
#include "platform/linux/gtk/gtk_dialogs.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/linux/gtk/gtk_workspace.h"
#include "platform/linux/gtk/problem_report_port.h"
#include "platform/linux/gtk/trace.h"
#include "platform/linux/gtk/window_keys.h"

namespace quillory {
namespace {

// Everything the running application owns, made in `startup`.
struct Desktop {
  GtkApplication* app = nullptr;
  std::unique_ptr<GLibClock> clock;
  std::unique_ptr<PosixProcessPort> process;
  std::unique_ptr<SoupHealthProbe> probe;
  std::unique_ptr<GtkWorkspace> workspace;
  std::unique_ptr<GLibSystemLog> log;
  std::unique_ptr<KeyFileDefaults> defaults;
  std::unique_ptr<GtkDialogs> dialogs;
  std::unique_ptr<PosixProgressFiles> progressFiles;
  std::unique_ptr<LinuxWebSandbox> sandbox;
  std::unique_ptr<ProcSocketOwners> sockets;
  std::unique_ptr<GioInstallWatch> install;
  std::vector<InstalledFile> installed;  // what this process runs, as installed
  std::unique_ptr<PosixLogFiles> logFiles;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<GtkProblemReports> reports;
  std::unique_ptr<AppDelegate> controller;
  // Null when the desktop has no color-scheme key; otherwise an owned reference that keeps the
  // change signal alive until runDesktopApp releases it.
  GSettings* colorScheme = nullptr;
  bool launched = false;
  bool terminated = false;
};

void addBundleIcons() {
  // The relocatable bundle carries its icon in <prefix>/share/icons.
  if (auto bundle = Paths::bundle()) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    gtk_icon_theme_add_search_path(theme, (*bundle / "share" / "icons").c_str());
  }
}

void applyColorScheme(GSettings* settings) {
  char* scheme = g_settings_get_string(settings, "color-scheme");
  // "default" leaves GTK's own setting alone.
  if (g_strcmp0(scheme, "prefer-dark") == 0 || g_strcmp0(scheme, "prefer-light") == 0) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", g_strcmp0(scheme, "prefer-dark") == 0,
                 nullptr);
  }
  g_free(scheme);
}

// GTK 4.8 does not follow the desktop's dark style by itself.
GSettings* followColorScheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return nullptr;
  bool has = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  if (!has) return nullptr;
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  applyColorScheme(settings);
  g_signal_connect(settings, "changed::color-scheme",
                   G_CALLBACK(+[](GSettings* s, const char*) { applyColorScheme(s); }), nullptr);
  return settings;
}

// GDK sets up GL as it opens the display, used or not, here and in each web
// process (which opens the display too, and inherits this environment); and
// WebKit's first web context sets up an EGL display to see whether page frames
// can come as GPU buffers. Where nothing draws with GL, GDK is told not to
// (GDK_DISABLE=gl from GTK 4.16 on, which warns of the older GDK_DEBUG=gl-disable
// and ignores it), and WebKit to take frames as plain memory: the page is drawn
// without acceleration there anyway. What the app starts otherwise gets the
// variables as they were.
void keepGlOff() {
  if (!glGoesUnused(machineGraphics())) return;
  const bool since416 = gtk_get_major_version() > 4 || gtk_get_minor_version() >= 16;
  const char* name = since416 ? "GDK_DISABLE" : "GDK_DEBUG";
  const std::string value = since416 ? "gl" : "gl-disable";
  const char* set = g_getenv(name);
  setOwnVariable(name, set != nullptr && *set != '\0' ? std::string(set) + "," + value : value);
  if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") == nullptr) setOwnVariable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

// GTK takes a renderer named on the display before its own choice, and only
// in this process: a browser or script started from here keeps its own.
void requestRenderer() {
  const char* name = rendererToRequest(machineGraphics());
  GdkDisplay* display = gdk_display_get_default();
  if (name != nullptr && display != nullptr) {
    g_object_set_data(G_OBJECT(display), "gsk-renderer", const_cast<char*>(name));
  }
}

// X11 docks pair a window with its launcher by WM_CLASS, and the desktop entry
// names the application id (Wayland's app id is that already).
void nameWindowClass() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_program_class(display, QUILLORY_APP_ID);
#endif
}

void startup(GApplication*, Desktop* d) {
  requestRenderer();
  nameWindowClass();
  addBundleIcons();
  d->colorScheme = followColorScheme();
  gtk_window_set_default_icon_name(QUILLORY_APP_ID);
  AppConfig config = AppConfig::fromEnvironment();
  config.texts = desktopTexts();
  if (!config.developerTools) keepDebuggerKeysOff();
  quitFromEveryWindow();
  d->clock = std::make_unique<GLibClock>();
  d->process = std::make_unique<PosixProcessPort>();
  d->probe = std::make_unique<SoupHealthProbe>();
  d->workspace = std::make_unique<GtkWorkspace>();
  d->log = std::make_unique<GLibSystemLog>();
  d->defaults = std::make_unique<KeyFileDefaults>(KeyFileDefaults::defaultFile(), d->log.get());
  d->dialogs = std::make_unique<GtkDialogs>();
  d->progressFiles = std::make_unique<PosixProgressFiles>();
  d->sandbox = std::make_unique<LinuxWebSandbox>(boardSessionFolders);
  d->sockets = std::make_unique<ProcSocketOwners>();
  d->install = std::make_unique<GioInstallWatch>(d->installed);
  d->logFiles = std::make_unique<PosixLogFiles>();
  d->shell = std::make_unique<GtkShell>(d->app, *d->defaults, *d->dialogs);
  Ports ports{*d->clock,   *d->process,       *d->probe,   *d->shell,   *d->workspace, *d->log,     *d->defaults,
              *d->dialogs, *d->progressFiles, *d->sandbox, *d->sockets, *d->install,   *d->logFiles};
  d->reports = std::make_unique<GtkProblemReports>(d->app, *d->sockets,
                                                   [sandbox = d->sandbox.get()] { return sandbox->look(); });
  ports.reports = d->reports.get();
  d->controller = std::make_unique<AppDelegate>(ports, std::move(config));
  d->shell->attach(*d->controller);
  // Closing the window must not end the application.
  g_application_hold(d->app ? G_APPLICATION(d->app) : nullptr);
}

void activate(GApplication*, Desktop* d) {
  if (!d->controller) return;
  if (!d->launched) {
    d->launched = true;
    d->controller->applicationDidFinishLaunching();
  } else {
    d->shell->present();
  }
}

void shutdown(GApplication*, Desktop* d) {
  if (d->terminated || !d->controller) return;
  d->terminated = true;
  d->shell->saveWindowState();
  d->controller->applicationWillTerminate();
}

}  // namespace

int runDesktopApp(int argc, char** argv) {
  // Translations travel with the relocatable bundle: <prefix>/share/locale.
  if (auto bundle = Paths::bundle()) bindTextCatalog(*bundle / "share" / "locale");
  Desktop d;
  // Before anything could replace them: the executable and this module.
  d.installed = runningFiles(reinterpret_cast<const void*>(&runDesktopApp));
  keepGlOff();
  d.app = gtk_application_new(QUILLORY_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(d.app, "startup", G_CALLBACK(startup), &d);
  g_signal_connect(d.app, "activate", G_CALLBACK(activate), &d);
  g_signal_connect(d.app, "shutdown", G_CALLBACK(shutdown), &d);

  // SIGTERM quits through the normal path; a quit that hangs ends 3 s later.
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer data) -> gboolean {
        auto* desk = static_cast<Desktop*>(data);
        trace::line("signal", "SIGTERM");
        if (desk->shell) {
          desk->shell->terminate();
        } else {
          g_application_quit(G_APPLICATION(desk->app));
        }
        auto exitNow = +[](gpointer) -> gboolean { std::exit(0); };
        g_timeout_add_seconds(3, exitNow, nullptr);
        return G_SOURCE_CONTINUE;
      },
      &d);

  // Arguments other than --self-test are ignored: GApplication sees none.
  char* args[] = {argv[0], nullptr};
  g_application_run(G_APPLICATION(d.app), 1, args);

  const bool relaunch = d.install && d.install->relaunchAsked();
  // Ports are used by the controller: it goes first.
  d.controller.reset();
  d.shell.reset();
  d.reports.reset();
  d.sandbox.reset();
  d.sockets.reset();
  d.install.reset();
  d.dialogs.reset();
  d.defaults.reset();
  d.log.reset();
  d.workspace.reset();
  d.probe.reset();
  d.process.reset();
  d.clock.reset();
  if (d.colorScheme != nullptr) g_object_unref(d.colorScheme);
  g_object_unref(d.app);
  // The installed executable, in its new version, once this process is gone.
  if (relaunch && !d.installed.empty()) {
    relaunchWhenGone(d.installed.front().path, std::vector<std::string>(argv, argv + argc));
  }
  return 0;
}

}  // namespace quillory
