// The store layout, proved against the installed WebKitGTK: the folder names we
// compute are the ones WebKit writes, and a store we make is one WebKit reads.
// Runs headless (tests/support/headless-run); every server and view it starts
// is stopped here.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/storage_migration.h"
#include "selftest/storage_checks.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_folder.h"
#include "tree.h"

namespace fs = std::filesystem;
namespace SM = quillory::StorageMigration;
using quillory::testing::ScopedEnv;
using quillory::testing::TempFolder;

namespace {

constexpr const char* kKey = "quillory-probe";

using quillory::testing::runFor;
using quillory::testing::runUntil;
using namespace std::chrono_literals;

// A board stand-in on 127.0.0.1: "/write" stores a value, "/read" is an empty page.
class PageServer {
 public:
  // Port 0 picks a free one; a fixed port may be taken (listening() is false).
  explicit PageServer(guint port = 0) : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, &PageServer::handle, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      if (port == 0) ADD_FAILURE() << "listen: " << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~PageServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  bool listening() const { return port_ != 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const char* path) const { return origin() + path; }
  std::string value = "set by WebKit at " + std::to_string(g_get_real_time());

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* s = static_cast<PageServer*>(self);
    std::string body = "<!doctype html><title>probe</title>";
    if (g_strcmp0(path, "/write") == 0)
      body += "<script>localStorage.setItem('" + std::string(kKey) + "', '" + s->value + "')</script>";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
  }

  SoupServer* server_;
  int port_ = 0;
};

// One web view in a window of its own, with its own persistent session.
class Browser {
 public:
  explicit Browser(const fs::path& dataDir) {
    session_ = webkit_network_session_new(dataDir.c_str(), (dataDir / "cache").c_str());
    webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, nullptr));
    g_object_ref_sink(view_);
    window_ = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
    gtk_window_present(GTK_WINDOW(window_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       if (e == WEBKIT_LOAD_FINISHED) static_cast<Browser*>(self)->loaded_ = true;
                     }),
                     this);
  }
  ~Browser() {
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(view_);
    g_object_unref(session_);
  }

  bool load(const std::string& url) {
    loaded_ = false;
    webkit_web_view_load_uri(view_, url.c_str());
    return runUntil([&] { return loaded_; }, 30s);
  }

  // The page's localStorage value for the probe key; "null" when it has none.
  std::optional<std::string> storedValue() {
    struct Answer {
      bool done = false;
      std::optional<std::string> text;
    } answer;
    std::string script = "String(localStorage.getItem('" + std::string(kKey) + "'))";
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* a = static_cast<Answer*>(data);
          if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            char* s = jsc_value_to_string(v);
            a->text = s;
            g_free(s);
            g_object_unref(v);
          }
          a->done = true;
        },
        &answer);
    runUntil([&] { return answer.done; }, 30s);
    return answer.text;
  }

 private:
  WebKitNetworkSession* session_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
};

// The whole run shares one server, so every store is for the same origin.
class WebKitStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempFolder("quillory-storage-test");
    server_ = new PageServer;
    // The store WebKit makes by itself. Its write-ahead log appears once the
    // network process writes the value; closing the session closes the
    // database, which folds the log in and removes it.
    auto wal = [] { return fs::path(writtenDatabase().string() + "-wal"); };
    {
      Browser browser(webkitDir());
      ASSERT_TRUE(browser.load(server_->url("/write")));
      ASSERT_EQ(browser.storedValue(), server_->value);
      writtenInTime_ = runUntil([&] { return fs::exists(wal()); }, 30s);
    }
    writtenInTime_ = writtenInTime_ && runUntil([&] { return !fs::exists(wal()); }, 30s);
  }
  static void TearDownTestSuite() {
    // WebKit's network process may still be writing into a store it just
    // closed; remove the tree only once nothing comes back.
    fs::path root = tree_->path();
    for (int i = 0; i < 20; ++i) {
      std::error_code ec;
      fs::remove_all(root, ec);
      runFor(0.25s);
      if (!fs::exists(root)) break;
    }
    delete tree_;
    delete server_;
  }

  static fs::path root() { return tree_->path(); }
  static fs::path webkitDir() { return root() / "org.example.webkit-made"; }
  static fs::path writtenDatabase() {
    std::optional<SM::Bytes> salt = SM::salt(webkitDir() / "storage");
    if (!salt) return root() / "no salt yet";
    return SM::originFolder(webkitDir() / "storage", server_->origin(), *salt) / "LocalStorage" /
           "localstorage.sqlite3";
  }

  static TempFolder* tree_;
  static PageServer* server_;
  static bool writtenInTime_;
};
TempFolder* WebKitStore::tree_ = nullptr;
PageServer* WebKitStore::server_ = nullptr;
bool WebKitStore::writtenInTime_ = false;

TEST_F(WebKitStore, WebKitNamesTheOriginFolderAsWeDo) {
  std::optional<SM::Bytes> salt = SM::salt(webkitDir() / "storage");
  ASSERT_TRUE(salt) << "WebKit wrote an 8-byte salt into storage/";
  EXPECT_TRUE(writtenInTime_) << "no closed " << writtenDatabase();
  std::string h = SM::encoded(server_->origin(), *salt);
  EXPECT_TRUE(fs::is_regular_file(webkitDir() / "storage" / h / h / "LocalStorage" / "localstorage.sqlite3"));
  EXPECT_TRUE(fs::exists(webkitDir() / "storage" / h / h / "origin"));
}

TEST_F(WebKitStore, TheKnownAnswerIsWhatWebKitWrites) {
  // The self-test's vector: WebKit keeps a salt it finds and names the
  // origin's folder with it.
  PageServer server5091(5091);
  if (!server5091.listening()) GTEST_SKIP() << "port 5091 is taken";
  const SM::Bytes& salt = quillory::StorageVector::salt();
  const fs::path folder(quillory::StorageVector::folder);
  fs::path dataDir = root() / "org.example.vector";
  quillory::testing::writeText(dataDir / "storage" / "salt", std::string(salt.begin(), salt.end()));
  fs::path database = dataDir / "storage" / folder / folder / "LocalStorage" / "localstorage.sqlite3";
  Browser browser(dataDir);
  ASSERT_TRUE(browser.load(server5091.url("/write")));
  EXPECT_TRUE(runUntil([&] { return fs::exists(database); }, 30s));
}

TEST_F(WebKitStore, WebKitReadsTheStoresWeMake) {
  ASSERT_TRUE(fs::exists(writtenDatabase()));
  ScopedEnv oldWindow("QUILLORY_WEBKIT_OLD_ID", webkitDir().filename().string());
  const SM::Bytes ownSalt{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  struct Case {
    const char* id;
    bool migrate;
    std::optional<SM::Bytes> salt;  // a salt the store already has
    std::string expected;
  } cases[] = {
      {"org.example.fresh", true, std::nullopt, server_->value},  // takes WebKit's salt
      {"org.example.opened", true, ownSalt, server_->value},      // keeps a salt WebKit never saw
      {"org.example.untouched", false, std::nullopt, "null"},     // no copy, no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fs::path store = SM::defaultFolder(root(), c.id);
    if (c.salt) {
      fs::create_directories(store);
      quillory::testing::writeText(store / "salt", std::string(c.salt->begin(), c.salt->end()));
    }
    if (c.migrate) {
      ASSERT_EQ(SM::migrate(root(), c.id, server_->origin()), SM::Result::copied());
      if (c.salt) {
        EXPECT_TRUE(fs::exists(SM::originFolder(store, server_->origin(), *c.salt) / "LocalStorage"));
      }
    }
    Browser browser(root() / c.id);
    ASSERT_TRUE(browser.load(server_->url("/read")));
    EXPECT_EQ(browser.storedValue(), c.expected);
    if (c.salt) {
      EXPECT_EQ(SM::salt(store), c.salt) << "WebKit kept the store's salt";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init();
  return RUN_ALL_TESTS();
}
