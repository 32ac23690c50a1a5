// A stand-in for the desktop's notification service on the test's private
// session bus: owns org.freedesktop.Notifications and logs every call, one
// tab-separated line each, to FILE.
//
//   quillory-test-notifications --log FILE
//
// "ready" on standard output once the name is owned. SIGUSR1 invokes the
// default action of the oldest notification still open (as a click would);
// SIGTERM or SIGINT stops it.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// GDBus checks the arguments of a call against these signatures before onCall runs, so the formats
// used there to unpack them must agree with this text.
const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" name="capabilities" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/><arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/><arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u" name="id"/><arg type="u" name="reason"/></signal>
    <signal name="ActionInvoked"><arg type="u" name="id"/><arg type="s" name="action_key"/></signal>
  </interface>
</node>)";

const char* kPath = "/org/freedesktop/Notifications";
// Used both as the bus name to own and as the interface name of the signals, so it must match the
// interface in the XML above.
const char* kName = "org.freedesktop.Notifications";

FILE* logFile = nullptr;
GDBusConnection* bus = nullptr;
// Raised before use, so the first notification gets 1 and 0 stays free: in replaces_id it means
// that nothing is replaced.
guint32 lastId = 0;
// Sorted by id, and new ids only grow, so the first element is the oldest notification still open.
std::set<guint32> openIds;  // not closed by the app

// Line breaks become spaces so that a body of two lines still makes one log line. The flush lets a
// test read the line while this program is running.
void logLine(const std::string& line) {
  std::string clean = line;
  for (char& c : clean)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(logFile, "%s\n", clean.c_str());
  std::fflush(logFile);
}

void emit(const char* signal, GVariant* parameters) {
  // The null destination sends the signal to whoever listens on the bus, not to one client.
  g_dbus_connection_emit_signal(bus, nullptr, kPath, kName, signal, parameters, nullptr);
}

void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "Notify") == 0) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant *actions = nullptr, *hints = nullptr;
    // The strings are borrowed from the parameters and must not be freed. The two "@" values are
    // new references, released below once the line is logged.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    std::string actionList;
    GVariantIter it;
    const char* action = nullptr;
    g_variant_iter_init(&it, actions);
    while (g_variant_iter_next(&it, "&s", &action)) actionList += std::string(actionList.empty() ? "" : ",") + action;
    const char* entry = nullptr;
    // The lookup fails when the hint is absent or isn't a string. The empty text keeps a null out
    // of the log line.
    if (!g_variant_lookup(hints, "desktop-entry", "&s", &entry)) entry = "";
    // Replacing 5 gives 5 back and leaves lastId alone; a 0 takes the next new id. Inserting an id
    // that is already open changes nothing.
    const guint32 id = replaces != 0 ? replaces : ++lastId;
    openIds.insert(id);
    logLine(std::string("Notify\t") + std::to_string(id) + "\tapp=" + app + "\tsummary=" + summary + "\tbody=" + body +
            "\tactions=" + actionList + "\tdesktop-entry=" + entry);
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    logLine("CloseNotification\t" + std::to_string(id));
    // An id that isn't open is no error: the erase does nothing, and the caller still gets its
    // reply and the signal.
    openIds.erase(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    logLine("GetCapabilities");
    const char* caps[] = {"actions", "body"};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@as)", g_variant_new_strv(caps, G_N_ELEMENTS(caps))));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    logLine("GetServerInformation");
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stand-in", "quillory-tests", "1", "1.2"));
  } else {
    // An unknown method is answered too, or its caller would wait until its own timeout.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists.
  if (argc != 3 || std::strcmp(argv[1], "--log") != 0) {
    std::fprintf(stderr, "usage: quillory-test-notifications --log FILE\n");
    return 2;
  }
  // Opened for appending, so lines from an earlier run stay in the file.
  logFile = std::fopen(argv[2], "a");
  if (logFile == nullptr) return 1;
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "quillory-test-notifications: no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  // The object is in place before the name is requested, so a client that sees the name appear can
  // call it at once.
  g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, nullptr, nullptr, &error);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Without queueing, a name that is already owned is reported as lost instead of waited for, and
  // the loop ends. Both callbacks run from that loop.
  g_bus_own_name_on_connection(
      bus, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      +[](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const char*, gpointer l) {
        std::fprintf(stderr, "quillory-test-notifications: the name is taken\n");
        g_main_loop_quit(static_cast<GMainLoop*>(l));
      },
      loop, nullptr);
  g_unix_signal_add(
      SIGUSR1,
      +[](gpointer) -> gboolean {
        // With 2 and 5 open this picks 2, and with none open it sends 0. The id stays in the set
        // until the app closes it.
        const guint32 id = openIds.empty() ? 0 : *openIds.begin();
        logLine("ActionInvoked\t" + std::to_string(id) + "\tdefault");
        emit("ActionInvoked", g_variant_new("(us)", id, "default"));
        // Keeps the handler, so SIGUSR1 can be sent again. GLib runs it from the main loop and not
        // in the signal itself, which is why it may write files and use the bus.
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  // The plus turns the lambda into a plain function pointer, which both signals below can share.
  auto quit = +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  std::fclose(logFile);
  return 0;
}
