// quillory-board-demo: a small board server for trying Quillory Desk. It listens
// on both loopback addresses only and serves a page that exercises what the
// desktop app does with a board (links, downloads, dialogs, files, camera,
// local storage), plus the /api/health endpoint the app probes.
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "board_pages.h"

#ifndef QUILLORY_BOARD_VERSION
#define QUILLORY_BOARD_VERSION "0"
#endif

namespace {

using namespace quillory::demo;

// Defaults stand for options not given; an option given twice keeps the last value. An empty
// logPath means no request log.
struct Options {
  int port = 5055;
  std::string version = QUILLORY_BOARD_VERSION;
  std::string logPath;
};

// Lives on main's stack and reaches the request handler as a raw pointer, so it must outlive the
// SoupServer. A null requestLog turns logging off.
struct Server {
  Options options;
  FILE* requestLog = nullptr;
};

void usage(FILE* out) {
  std::fprintf(out,
               "usage: quillory-board-demo [--port N] [--version TEXT] [--log FILE]\n"
               "  --port N        TCP port on 127.0.0.1 and ::1 (1-65535, default 5055)\n"
               "  --version TEXT  version reported by /api/health (default %s)\n"
               "  --log FILE      append one line per request: path, a tab, the User-Agent\n",
               QUILLORY_BOARD_VERSION);
}

// Digits only, no sign or blanks: a port is never guessed from a malformed value.
bool parsePort(std::string_view text, int& port) {
  // Five digits at most keep value at 99999 or below, so the int cannot overflow. Leading zeros
  // count towards the length: "05055" gives 5055, "005055" is refused.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// 0: parsed; 1: --help; 2: bad usage.
int parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    std::string_view name = arg;
    bool inlineValue = false;
    // Only the first "=" splits, so "--version=1=b" yields the value "1=b".
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    // Arguments are judged left to right: an unknown one before --help still ends in 2.
    if (name == "--help" || name == "-h") return 1;
    if (name != "--port" && name != "--version" && name != "--log") {
      std::fprintf(stderr, "quillory-board-demo: unknown argument %s\n", argv[i]);
      return 2;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quillory-board-demo: %s needs a value\n", argv[i]);
        return 2;
      }
      // Moving i here makes the loop skip the value, which is taken as it stands, even when it
      // starts with dashes.
      value = argv[++i];
    }
    if (name == "--port") {
      if (!parsePort(value, options.port)) {
        std::fprintf(stderr, "quillory-board-demo: not a port: %.*s\n", static_cast<int>(value.size()), value.data());
        return 2;
      }
    } else if (name == "--version") {
      if (value.empty()) {
        std::fprintf(stderr, "quillory-board-demo: --version needs a non-empty value\n");
        return 2;
      }
      options.version = std::string(value);
    } else {
      options.logPath = std::string(value);
    }
  }
  return 0;
}

std::string withVersion(std::string_view page, const std::string& version) {
  // The version goes into HTML: escape it.
  char* escaped = g_markup_escape_text(version.c_str(), -1);
  std::string out(page);
  static constexpr std::string_view marker = "%VERSION%";
  for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) {
    out.replace(at, marker.size(), escaped);
    // Resume after the inserted text: a version that itself contains the marker would otherwise be
    // found and replaced for ever.
    at += std::strlen(escaped);
  }
  g_free(escaped);
  return out;
}

void respond(SoupServerMessage* msg, guint status, const char* type, std::string_view body) {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  // The body is copied because callers pass temporaries, such as the dumped JSON, that are gone
  // before libsoup writes the response.
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void logRequest(Server& server, SoupServerMessage* msg, const char* path) {
  if (!server.requestLog) return;
  const char* agent = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "User-Agent");
  std::string line = std::string(path) + '\t' + (agent ? agent : "");
  // One line per request, whatever the client put in its header.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(server.requestLog, "%s\n", line.c_str());
  // Flushed per request so that another process can follow the log while the server runs.
  std::fflush(server.requestLog);
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto& server = *static_cast<Server*>(data);
  // Logged before the method check, so refused requests and unknown paths appear too.
  logRequest(server, msg, path);

  const char* method = soup_server_message_get_method(msg);
  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    // respond replaces only its own headers, so one set beforehand, here or for the download,
    // stays in the response.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", "GET, HEAD");
    respond(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "Method not allowed\n");
    return;
  }

  std::string_view p = path;
  // Paths are compared whole: "/notes/" is not "/notes" and gets the 404. HEAD takes the same
  // branches as GET.
  if (p == "/api/health") {
    // The JSON library does its own quoting, so the version goes in raw here, not HTML-escaped as
    // in the pages.
    nlohmann::json reply = {{"version", server.options.version}};
    respond(msg, SOUP_STATUS_OK, "application/json", reply.dump());
  } else if (p == "/" || p == "/index.html") {
    respond(msg, SOUP_STATUS_OK, "text/html; charset=utf-8", withVersion(kHomePage, server.options.version));
  } else if (p == "/notes") {
    respond(msg, SOUP_STATUS_OK, "text/html; charset=utf-8", withVersion(kNotesPage, server.options.version));
  } else if (p == "/board.css") {
    respond(msg, SOUP_STATUS_OK, "text/css; charset=utf-8", kStyle);
  } else if (p == "/download/class-notes.txt") {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                 "attachment; filename=\"Class notes.txt\"");
    respond(msg, SOUP_STATUS_OK, "text/plain; charset=utf-8", kNotesFile);
  } else {
    respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "Not found\n");
  }
}

gboolean quit(gpointer loop) {
  // GLib dispatches this from the main loop, not inside the signal handler, so ordinary calls are
  // allowed; main then resumes after g_main_loop_run and releases everything.
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Order matters: arguments, log, listeners, signal handlers, then the loop. Exits with 0 after
// --help or a normal stop, 1 when the log or a needed listener cannot be opened, 2 on bad usage.
int main(int argc, char** argv) {
  Server server;
  switch (parseArguments(argc, argv, server.options)) {
    case 1: usage(stdout); return 0;
    case 2: usage(stderr); return 2;
    default: break;
  }

  if (!server.options.logPath.empty()) {
    server.requestLog = std::fopen(server.options.logPath.c_str(), "ae");
    if (!server.requestLog) {
      std::fprintf(stderr, "quillory-board-demo: cannot open %s: %s\n", server.options.logPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  SoupServer* soup = soup_server_new("server-header", "quillory-board-demo", nullptr);
  soup_server_add_handler(soup, nullptr, handle, &server, nullptr);

  // Loopback only: the board is never reachable from another machine. Both
  // loopback addresses, because "localhost" and [::1] count as the board too:
  // whoever held [::1] at this port would be shown as the board. A machine
  // without ::1 leaves nobody able to take it, so IPv4 alone is enough there.
  for (const char* host : {"127.0.0.1", "::1"}) {
    GSocketAddress* address = g_inet_socket_address_new_from_string(host, static_cast<guint>(server.options.port));
    GError* error = nullptr;
    gboolean listening = soup_server_listen(soup, address, static_cast<SoupServerListenOptions>(0), &error);
    // Our reference goes before the result is looked at, so none of the branches below has to
    // release it.
    g_object_unref(address);
    if (listening) continue;
    const bool ipv6 = std::string_view(host) == "::1";
    if (ipv6 && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE)) {
      std::fprintf(stderr, "quillory-board-demo: no IPv6 loopback here (%s); listening on 127.0.0.1 only\n",
                   error ? error->message : "unknown error");
      g_clear_error(&error);
      break;
    }
    std::fprintf(stderr,
                 ipv6 ? "quillory-board-demo: cannot listen on [%s]:%d: %s\n"
                      : "quillory-board-demo: cannot listen on %s:%d: %s\n",
                 host, server.options.port, error ? error->message : "unknown error");
    g_clear_error(&error);
    soup_server_disconnect(soup);
    g_object_unref(soup);
    if (server.requestLog) std::fclose(server.requestLog);
    return 1;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Installed before the listening line is printed, so a parent that waits for that line can send
  // a signal at once and still get the orderly stop.
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  std::printf("quillory-board-demo %s listening on http://127.0.0.1:%d/\n", server.options.version.c_str(),
              server.options.port);
  // Stdout is buffered when it is a pipe, and the loop below blocks; without the flush a waiting
  // parent would see nothing.
  std::fflush(stdout);

  g_main_loop_run(loop);

  // Server first, log last: the handler writes to requestLog, so the file must stay open until no
  // request can arrive.
  soup_server_disconnect(soup);
  g_object_unref(soup);
  g_main_loop_unref(loop);
  if (server.requestLog) std::fclose(server.requestLog);
  std::printf("quillory-board-demo stopped\n");
  return 0;
}
