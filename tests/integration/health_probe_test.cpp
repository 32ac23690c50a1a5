// SoupHealthProbe against real SoupServers on 127.0.0.1: replies, silence,
// trickles, floods, proxies in the environment, and probes that go away.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/linux/glib/soup_health_probe.h"
#include "tests/support/main_loop.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using testing::monotonicSeconds;
using testing::runFor;
using testing::runUntil;

// A server on an ephemeral loopback port, stopped (with every reply it still
// holds) when it goes out of scope.
class TestServer {
 public:
  using Handler = std::function<void(TestServer&, SoupServerMessage*)>;

  // Listens on port 0, so the system picks a free port, which is then read back from the server's
  // URI for url(). The server runs on the test's own main loop: it accepts and answers only while
  // the test turns that loop.
  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, onRequest, this, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    GSList* uris = soup_server_get_uris(server_);
    if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  // The order matters. Timers go first, as their ticks may touch held messages; then each held
  // message is completed and the loop turned until onFinished has emptied open_. Messages still
  // left after 2 s lose their handler, so that none calls into a destroyed object.
  ~TestServer() {
    for (GSource* s : timers_) {
      g_source_destroy(s);
      g_source_unref(s);
    }
    // Answer whatever is still held, so the server can finish it and free it.
    for (SoupServerMessage* m : std::set<SoupServerMessage*>(open_)) {
      // Status 0 means the handler set none; a status already chosen is kept.
      if (soup_server_message_get_status(m) == 0) soup_server_message_set_status(m, 500, nullptr);
      soup_message_body_complete(soup_server_message_get_response_body(m));
      soup_server_message_unpause(m);
    }
    runUntil([&] { return open_.empty(); }, 2s);
    for (SoupServerMessage* m : open_) g_signal_handlers_disconnect_by_data(m, this);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string url(const char* path = "/api/health") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Calls tick on the main loop at each interval until it returns false. The source owns the heap
  // copy of the function and deletes it when it is destroyed. timers_ keeps its own reference, so
  // the destructor can destroy a source that has already ended.
  void every(std::chrono::milliseconds interval, std::function<bool()> tick) {
    auto* f = new std::function<bool()>(std::move(tick));
    GSource* s = g_timeout_source_new(guint(interval.count()));
    g_source_set_callback(
        s,
        [](gpointer d) {
          return gboolean((*static_cast<std::function<bool()>*>(d))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE);
        },
        f, [](gpointer d) { delete static_cast<std::function<bool()>*>(d); });
    g_source_attach(s, nullptr);
    timers_.push_back(s);
  }

  // A handler's timer must ask this before using its message: after "finished" the pointer may no
  // longer be valid.
  bool isOpen(SoupServerMessage* m) const { return open_.count(m) > 0; }

  int requests = 0;
  // Counts messages that ended in either way, answered in full or cut off by the client.
  int finished = 0;
  // These and headerNames describe the latest request only; each new one overwrites them.
  std::string accept, path;
  std::set<std::string> headerNames;

 private:
  // Notes the request first and calls the handler last, when the message is already in open_ and
  // its end is being watched. A handler may therefore pause the message and return, leaving it to
  // a timer or to the destructor.
  static void onRequest(SoupServer*, SoupServerMessage* m, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<TestServer*>(data);
    ++self->requests;
    self->path = path;
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(m);
    const char* accept = soup_message_headers_get_one(headers, "Accept");
    self->accept = accept ? accept : "";
    self->headerNames.clear();
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char*, gpointer d) {
          // Header names ignore case, so they are stored in lower case and tests look them up that
          // way.
          gchar* lower = g_ascii_strdown(name, -1);
          static_cast<std::set<std::string>*>(d)->insert(lower);
          g_free(lower);
        },
        &self->headerNames);
    self->open_.insert(m);
    g_signal_connect(m, "finished", G_CALLBACK(onFinished), self);
    self->handler_(*self, m);
  }

  static void onFinished(SoupServerMessage* m, gpointer data) {
    auto* self = static_cast<TestServer*>(data);
    self->open_.erase(m);
    ++self->finished;
  }

  Handler handler_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  // Plain pointers without a reference, valid because onFinished takes each out as its message
  // ends.
  std::set<SoupServerMessage*> open_;
  std::vector<GSource*> timers_;
};

// A server that answers every request with 200 and `body` from a thread of
// its own, so it answers while the test's main thread is blocked: the headers
// at once, the body at once or `bodyAfter` later.
class ThreadedServer {
 public:
  // Returns only when the server's loop is running, so port_ is set and url() can be used at once.
  explicit ThreadedServer(std::string body, std::chrono::milliseconds bodyAfter = {})
      : body_(std::move(body)), bodyAfter_(bodyAfter) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }

  // Quitting from this thread is allowed and wakes the loop; the join then lets serve() free what
  // it made before the members go.
  ~ThreadedServer() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/health"; }

  // Atomic because the server thread counts while the test thread polls it with its own loop
  // standing still.
  std::atomic<int> requests{0};

 private:
  // Runs the server's whole life on its own thread. The context is pushed as the thread's default
  // before the server is made, so the server attaches to it and not to the main loop the tests
  // hold up.
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* m, const char*, GHashTable*, gpointer d) {
          auto* self = static_cast<ThreadedServer*>(d);
          soup_server_message_set_status(m, 200, nullptr);
          ++self->requests;
          if (self->bodyAfter_.count() == 0) {
            soup_server_message_set_response(m, "application/json", SOUP_MEMORY_COPY, self->body_.data(),
                                             self->body_.size());
            return;
          }
          // Chunked encoding needs no length up front, so the headers can leave before the body
          // exists.
          soup_message_headers_set_encoding(soup_server_message_get_response_headers(m), SOUP_ENCODING_CHUNKED);
          soup_server_message_pause(m);
          // The source holds a reference to the message, dropped when the source is destroyed, so
          // the message outlives the delay even if the client has left.
          GSource* later = g_timeout_source_new(guint(self->bodyAfter_.count()));
          g_source_set_callback(
              later,
              [](gpointer d) {
                auto* m = static_cast<SoupServerMessage*>(d);
                auto* self = static_cast<ThreadedServer*>(g_object_get_data(G_OBJECT(m), "server"));
                SoupMessageBody* body = soup_server_message_get_response_body(m);
                soup_message_body_append(body, SOUP_MEMORY_COPY, self->body_.data(), self->body_.size());
                soup_message_body_complete(body);
                soup_server_message_unpause(m);
                return gboolean(G_SOURCE_REMOVE);
              },
              g_object_ref(m), g_object_unref);
          // The callback gets only the message, so the server travels along as data attached to
          // it.
          g_object_set_data(G_OBJECT(m), "server", self);
          // The handler runs on the server's thread, so this is the server's own context; a source
          // on the main one would wait for the blocked test.
          g_source_attach(later, g_main_context_get_thread_default());
          g_source_unref(later);
        },
        this, nullptr);
    if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) {
      GSList* uris = soup_server_get_uris(server);
      if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    // Ready once the loop runs, so that a quit cannot come before it.
    GSource* running = g_idle_source_new();
    g_source_set_callback(
        running,
        [](gpointer d) {
          auto* self = static_cast<ThreadedServer*>(d);
          {
            // Setting the flag under the mutex also makes loop_ and port_, written earlier,
            // visible to the waiting constructor.
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->started_ = true;
          }
          self->ready_.notify_one();
          return gboolean(G_SOURCE_REMOVE);
        },
        this, nullptr);
    g_source_attach(running, context);
    g_source_unref(running);
    g_main_loop_run(loop_);
    soup_server_disconnect(server);
    g_object_unref(server);
    // Runs what closing the connections left queued, without blocking, before the context is
    // released.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string body_;
  std::chrono::milliseconds bodyAfter_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
};

// Builds a handler that answers in full at once. Body and status are copied into it, but type only
// as a pointer, so it must be a string that lasts, such as a literal. A 204 has no body, so none
// is set.
TestServer::Handler reply(guint status, std::string body, const char* type = "application/json") {
  return [=](TestServer&, SoupServerMessage* m) {
    soup_server_message_set_status(m, status, nullptr);
    if (status != 204) soup_server_message_set_response(m, type, SOUP_MEMORY_COPY, body.data(), body.size());
  };
}

// A port with nothing listening on it.
int deadPort() {
  // Binds to port 0 to have the system choose a free port, notes the number and closes the socket
  // without ever listening. The number is not reserved afterwards; the tests use it right away.
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, any, FALSE, nullptr);
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return port;
}

// What a probe reported. health stays empty until the callback runs, and calls tells no answer
// from one or several.
struct Answer {
  std::optional<Health> health;
  int calls = 0;
  double seconds = 0;
};

// Starts one probe; the answer and its time land in the returned Answer.
std::shared_ptr<Answer> ask(SoupHealthProbe& probe, const std::string& url) {
  // Shared with the callback, so an answer that arrives after the caller let go still has
  // somewhere to be written.
  auto answer = std::make_shared<Answer>();
  double start = monotonicSeconds();
  probe.health(url, [answer, start](Health h) {
    answer->health = std::move(h);
    ++answer->calls;
    answer->seconds = monotonicSeconds() - start;
  });
  // health() must return before it calls back, even for a URL it can reject at once; every test
  // that uses ask() checks this.
  EXPECT_EQ(answer->calls, 0) << "answered from inside health()";
  return answer;
}

Health await(const std::shared_ptr<Answer>& answer, const char* what) {
  EXPECT_TRUE(runUntil([&] { return answer->calls > 0; }, 10s)) << what << ": no answer";
  std::printf("[ timing ] %s: %.3f s\n", what, answer->seconds);
  // Without an answer this gives an up with the version "no answer", which equals none of the
  // expected values, so the comparison in the test fails too.
  return answer->health.value_or(Health::upWith("no answer"));
}

// Only a 200 counts as up here. The version is taken only from a string member of a JSON object:
// the number 22, an array or plain text still mean up, just without a version. A 503 stays down
// even though its body carries one.
TEST(SoupHealthProbe, RepliesAreReadAsUpWithOrWithoutAVersionOrDown) {
  struct Case {
    const char* what;
    guint status;
    std::string body;
    Health expected;
  };
  const Case cases[] = {
      {"200 with a version", 200, R"({"version":"0.22.9.8","name":"board"})", Health::upWith("0.22.9.8")},
      {"200 with a number", 200, R"({"version":22})", Health::upWith(std::nullopt)},
      {"200 plain text", 200, "OK", Health::upWith(std::nullopt)},
      {"200 array", 200, R"(["0.22.9.8"])", Health::upWith(std::nullopt)},
      {"200 empty", 200, "", Health::upWith(std::nullopt)},
      {"204", 204, "", Health::down()},
      {"503 with a version", 503, R"({"version":"0.22.9.8"})", Health::down()},
      {"404", 404, "not found", Health::down()},
  };
  SoupHealthProbe probe;
  for (const Case& c : cases) {
    TestServer server(reply(c.status, c.body));
    EXPECT_EQ(await(ask(probe, server.url()), c.what), c.expected) << c.what;
    EXPECT_EQ(server.requests, 1) << c.what;
  }
}

TEST(SoupHealthProbe, TheRequestIsAGetOfTheUrlWithAcceptJsonAndNoCacheOrCookieHeaders) {
  SoupHealthProbe probe;
  TestServer server(reply(200, R"({"version":"1"})"));
  EXPECT_EQ(await(ask(probe, server.url()), "headers"), Health::upWith("1"));
  EXPECT_EQ(server.path, "/api/health");
  EXPECT_EQ(server.accept, "application/json");
  std::string names;
  for (const auto& n : server.headerNames) names += " " + n;
  std::printf("[ note ] request headers:%s\n", names.c_str());
  for (const char* name : {"cookie", "if-none-match", "if-modified-since", "authorization", "proxy-authorization"})
    EXPECT_EQ(server.headerNames.count(name), 0u) << name;
  // A second probe is asked again, not served from any cache.
  EXPECT_EQ(await(ask(probe, server.url()), "again"), Health::upWith("1"));
  EXPECT_EQ(server.requests, 2);
}

TEST(SoupHealthProbe, NothingListeningIsDownAtOnce) {
  SoupHealthProbe probe;
  auto answer = ask(probe, "http://127.0.0.1:" + std::to_string(deadPort()) + "/api/health");
  EXPECT_EQ(await(answer, "nothing listening"), Health::down());
}

TEST(SoupHealthProbe, AServerThatNeverAnswersIsDownAfterTheIoLimit) {
  SoupHealthProbe probe;
  // Pausing without a status sends nothing at all, so only the probe's own limit can end the wait.
  TestServer server([](TestServer&, SoupServerMessage* m) { soup_server_message_pause(m); });
  auto answer = ask(probe, server.url());
  EXPECT_EQ(await(answer, "silent server (about 2 s)"), Health::down());
  EXPECT_EQ(server.requests, 1);
}

TEST(SoupHealthProbe, ATricklingBodyIsDownAtTheOverallLimit) {
  SoupHealthProbe probe;
  TestServer server([](TestServer& self, SoupServerMessage* m) {
    soup_server_message_set_status(m, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(m), SOUP_ENCODING_CHUNKED);
    soup_server_message_pause(m);
    // One byte each 500 ms keeps the connection well inside the I/O limit of about 2 s, so only
    // the limit on the whole probe, about 3 s, can end it.
    self.every(500ms, [&self, m] {
      // Once the probe hangs up the message is finished; returning false stops the timer before it
      // touches it.
      if (!self.isOpen(m)) return false;
      soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_STATIC, " ", 1);
      soup_server_message_unpause(m);
      return true;
    });
  });
  auto answer = ask(probe, server.url());
  EXPECT_EQ(await(answer, "trickling body (about 3 s)"), Health::down());
}

// The main loop held (a first frame drawn under load) past the I/O limit and
// past the overall limit while the server answered at once: before the request
// went out; after the server had it, its reply waiting on the socket; and after
// the headers were read, the body coming in during the hold.
TEST(SoupHealthProbe, AReplyIsNotLostWhileTheLoopIsHeld) {
  enum Moment { beforeTheRequest, replyWaiting, bodyDuringTheHold };
  for (Moment moment : {beforeTheRequest, replyWaiting, bodyDuringTheHold}) {
    // 2500 ms is past the I/O limit alone, 3500 ms past the overall limit as well.
    for (auto held : {2500ms, 3500ms}) {
      const char* names[] = {"right after the request was asked for", "with the reply waiting", "with the body coming"};
      std::string what = "loop held " + std::to_string(held.count()) + " ms " + names[moment];
      // For the last moment the body follows 300 ms after the request. The loop runs about 100 ms
      // of that, enough for the headers, and the body arrives some 200 ms into the hold.
      ThreadedServer server(R"({"version":"6.0"})", moment == bodyDuringTheHold ? 300ms : 0ms);
      SoupHealthProbe probe;
      auto answer = ask(probe, server.url());
      if (moment != beforeTheRequest) {
        ASSERT_TRUE(runUntil([&] { return server.requests == 1; }, 5s)) << what;
      }
      // Time to read the headers; the body is sent well after.
      if (moment == bodyDuringTheHold) runFor(100ms);
      g_usleep(gulong(std::chrono::microseconds(held).count()));
      EXPECT_EQ(await(answer, what.c_str()), Health::upWith("6.0")) << what;
      // The answer must come from the first request, not from a second one sent after the hold.
      EXPECT_EQ(server.requests, 1) << what;
    }
  }
}

TEST(SoupHealthProbe, TheRequestLeavesWhileTheMainLoopIsBusy) {
  ThreadedServer server(R"({"version":"6.0"})");
  SoupHealthProbe probe;
  // After this the loop stands still for up to 250 naps of 20 ms, 5 s in all, ending early once
  // the server has counted the request.
  auto answer = ask(probe, server.url());
  // The main loop does not run here (as while the window is being built).
  for (int i = 0; i < 250 && server.requests == 0; ++i) g_usleep(20000);
  // Nothing has turned the main loop since ask(), so the request cannot have depended on it.
  EXPECT_EQ(server.requests, 1);
  EXPECT_EQ(answer->calls, 0) << "answered off the main loop";
  EXPECT_EQ(await(answer, "answer after a busy main loop"), Health::upWith("6.0"));
}

TEST(SoupHealthProbe, BodiesAreReadUpTo64KiB) {
  // The text around the padding is 24 + 2 characters, so with 40 taken off the body is 14 bytes
  // under the bound.
  std::string fits = R"({"version":"2.0","pad":")" + std::string(SoupHealthProbe::maxBody - 40, 'x') + "\"}";
  // Full-length padding plus the same 26 characters goes 26 bytes over the bound.
  std::string tooLong = R"({"version":"2.0","pad":")" + std::string(SoupHealthProbe::maxBody, 'x') + "\"}";
  ASSERT_LE(fits.size(), SoupHealthProbe::maxBody);
  SoupHealthProbe probe;
  {
    TestServer server(reply(200, fits));
    EXPECT_EQ(await(ask(probe, server.url()), "body under the bound"), Health::upWith("2.0"));
  }
  {
    TestServer server(reply(200, tooLong));
    // The server is still up, but the version is not read, although it stands at the very start of
    // the body.
    EXPECT_EQ(await(ask(probe, server.url()), "body over the bound"), Health::upWith(std::nullopt));
  }
}

TEST(SoupHealthProbe, AFloodingBodyIsCutOffAndItsConnectionDropped) {
  SoupHealthProbe probe;
  std::size_t sent = 0;
  TestServer server([&sent](TestServer&, SoupServerMessage* m) {
    soup_server_message_set_status(m, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(m), SOUP_ENCODING_CHUNKED);
    // Static because the chunks are appended without copying and must stay valid until they are
    // written.
    static const std::string chunk(64 * 1024, '{');
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK needs; hence the
    // counter comes in as an argument, not a capture.
    auto more = +[](SoupServerMessage* m, gpointer d) {
      soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_STATIC, chunk.data(),
                               chunk.size());
      *static_cast<std::size_t*>(d) += chunk.size();
    };
    // Queues the first chunk; each chunk written then queues the next, so the body never ends by
    // itself.
    more(m, &sent);
    g_signal_connect(m, "wrote-chunk", G_CALLBACK(more), &sent);
  });
  auto answer = ask(probe, server.url());
  EXPECT_EQ(await(answer, "flooding body"), Health::upWith(std::nullopt));
  // As the server never completes the body, the message can finish only when the probe drops the
  // connection.
  EXPECT_TRUE(runUntil([&] { return server.finished == 1; }, 10s)) << "the flood's connection was kept open";
  std::printf("[ figure ] flood: %zu KiB offered before the probe hung up\n", sent / 1024);
}

TEST(SoupHealthProbe, ProxiesInTheEnvironmentAreNeverUsed) {
  // A proxy nobody listens on: a probe that used it could not get the version back.
  std::string proxy = "http://127.0.0.1:" + std::to_string(deadPort());
  const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  // Set before the probe is made, so it would be seen whether the environment is read at
  // construction or at the request.
  for (const char* name : names) g_setenv(name, proxy.c_str(), TRUE);
  g_unsetenv("no_proxy");
  g_unsetenv("NO_PROXY");
  TestServer server(reply(200, R"({"version":"3.1"})"));
  SoupHealthProbe probe;
  Health health = await(ask(probe, server.url()), "with a dead proxy in the environment");

  // What a session with the default resolver does here, to show the proxy is live.
  SoupSession* plain = soup_session_new_with_options("timeout", 2, nullptr);
  SoupMessage* message = soup_message_new("GET", server.url().c_str());
  bool done = false;
  // Serves the printed note only; its outcome is not checked, as the default resolver depends on
  // the system.
  soup_session_send_and_read_async(
      plain, message, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* s, GAsyncResult* r, gpointer d) {
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(s), r, nullptr);
        if (bytes) g_bytes_unref(bytes);
        *static_cast<bool*>(d) = true;
      },
      &done);
  runUntil([&] { return done; }, 10s);
  std::printf("[ note ] a session with the default resolver here %s\n",
              soup_message_get_status(message) == 200 ? "went direct" : "went to the dead proxy");
  g_object_unref(message);
  g_object_unref(plain);

  for (const char* name : names) g_unsetenv(name);
  EXPECT_EQ(health, Health::upWith("3.1"));
  // At least one, since the plain session may have reached the server as well.
  EXPECT_GE(server.requests, 1);
}

TEST(SoupHealthProbe, ProbesInFlightTogetherDoNotInterfere) {
  SoupHealthProbe probe;
  TestServer silent([](TestServer&, SoupServerMessage* m) { soup_server_message_pause(m); });
  TestServer good(reply(200, R"({"version":"4"})"));
  auto a = ask(probe, silent.url());
  auto b = ask(probe, silent.url());
  auto c = ask(probe, good.url());
  EXPECT_EQ(await(c, "good server beside a silent one"), Health::upWith("4"));
  // The good server was asked last yet answered first, so a waiting probe does not hold up later
  // ones.
  EXPECT_EQ(a->calls, 0);
  EXPECT_EQ(await(a, "first silent"), Health::down());
  EXPECT_EQ(await(b, "second silent"), Health::down());
}

TEST(SoupHealthProbe, UnusableUrlsAreDownButStillAnsweredLater) {
  SoupHealthProbe probe;
  // Empty, without a scheme, without a host, or with a scheme other than HTTP. ask() also checks
  // that the refusal does not come from inside health().
  for (const char* url : {"", "not a url", "file:///etc/passwd", "http://", "ftp://127.0.0.1/"}) {
    EXPECT_EQ(await(ask(probe, url), url), Health::down()) << url;
  }
}

TEST(SoupHealthProbe, DestroyingTheProbeCancelsWithoutCallingBack) {
  TestServer silent([](TestServer&, SoupServerMessage* m) { soup_server_message_pause(m); });
  auto probe = std::make_unique<SoupHealthProbe>();
  auto inFlight = ask(*probe, silent.url());
  // Waits until the server has the request, so the probe is destroyed with a connection really
  // open.
  ASSERT_TRUE(runUntil([&] { return silent.requests == 1; }, 5s));
  // This refusal is already due but the loop has not turned since, so destroying the probe must
  // drop it too.
  auto invalid = ask(*probe, "not a url");
  probe.reset();
  runFor(0.3s);
  EXPECT_EQ(inFlight->calls, 0);
  EXPECT_EQ(invalid->calls, 0);
}

TEST(SoupHealthProbe, ACallbackMayDestroyTheProbe) {
  TestServer good(reply(200, R"({"version":"5"})"));
  TestServer silent([](TestServer&, SoupServerMessage* m) { soup_server_message_pause(m); });
  auto probe = std::make_unique<SoupHealthProbe>();
  auto pending = ask(*probe, silent.url());
  int calls = 0;
  probe->health(good.url(), [&](Health h) {
    ++calls;
    EXPECT_EQ(h, Health::upWith("5"));
    // Destroys the probe from inside its own callback, with another request still open; that one
    // must end without an answer.
    probe.reset();
  });
  ASSERT_TRUE(runUntil([&] { return calls == 1; }, 10s));
  runFor(0.2s);
  EXPECT_EQ(pending->calls, 0);
}

}  // namespace
}  // namespace quillory
