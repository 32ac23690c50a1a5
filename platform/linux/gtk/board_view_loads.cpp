// The board's loads: the app's own timeout, commit and finish, and failures
// in the controller's terms.
#include <algorithm>
#include <string>
#include <utility>

#include "core/load_errors.h"
#include "platform/linux/board_messages.h"
#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

namespace {

std::optional<std::string> nonEmpty(const char* s) {
  if (s == nullptr || *s == '\0') return std::nullopt;
  return std::string(s);
}

}  // namespace

LoadError translateLoadError(const GError* error, const std::string& failingURI) {
  LoadError out;
  out.failingURL = nonEmpty(failingURI.c_str());
  if (error == nullptr) {
    out.domain = "QuilloryDeskError";
    out.code = 1;
    out.description = desktopTexts()(TextId::loadFailed);
    return out;
  }
  out.description = error->message != nullptr ? error->message : "";
  out.domain = g_quark_to_string(error->domain);
  out.code = error->code;
  auto url = [&](long code) {
    out.domain = std::string(kURLErrorDomain);
    out.code = code;
  };
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: url(urlerror::cannotConnectToHost); break;
      case G_IO_ERROR_PARTIAL_INPUT:
      case G_IO_ERROR_CONNECTION_CLOSED: url(urlerror::networkConnectionLost); break;
      case G_IO_ERROR_TIMED_OUT: url(urlerror::timedOut); break;
      case G_IO_ERROR_NETWORK_UNREACHABLE: url(urlerror::notConnectedToInternet); break;
      case G_IO_ERROR_CANCELLED: url(urlerror::cancelled); break;
      default: break;
    }
  } else if (error->domain == G_RESOLVER_ERROR) {
    if (error->code == G_RESOLVER_ERROR_NOT_FOUND) url(urlerror::cannotFindHost);
  } else if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) url(urlerror::cancelled);
  } else if (error->domain == WEBKIT_POLICY_ERROR) {
    if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
      out.domain = std::string(kWebKitErrorDomain);
      out.code = 102;
    }
  } else if (error->domain == WEBKIT_MEDIA_ERROR) {
    if (error->code == WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD) {
      out.domain = std::string(kWebKitErrorDomain);
      out.code = 204;
    }
  }
  return out;
}

void WebKitBoardView::cancelTimeout() {
  if (timeout_ != 0) {
    g_source_remove(timeout_);
    timeout_ = 0;
  }
}

void WebKitBoardView::load(const std::string& url, Seconds timeout) {
  if (forgetting_ > 0) {
    waitingLoad_.emplace(url, timeout);
    return;
  }
  ended_ = false;
  cancelTimeout();
  committed_ = false;
  timeoutURL_ = url;
  trace::line("load", url);
  webkit_web_view_load_uri(view_, url.c_str());
  auto ms = static_cast<guint>(std::max(0.0, timeout.count()) * 1000.0);
  // WebKit has no request timeout of its own: a server that accepts and never
  // answers would keep the status screen up for ever.
  timeout_ = g_timeout_add(
      ms,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WebKitBoardView*>(data);
        self->timeout_ = 0;
        if (self->committed_) return G_SOURCE_REMOVE;
        webkit_web_view_stop_loading(self->view_);
        LoadError error{std::string(kURLErrorDomain), urlerror::timedOut, desktopTexts()(TextId::loadTimedOut),
                        self->timeoutURL_};
        self->delegate_.didFailProvisional(error);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitBoardView::onLoadChanged(WebKitLoadEvent event) {
  const char* uri = webkit_web_view_get_uri(view_);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      committed_ = false;
      failed_ = false;
      onMainFrameKnown(uri);
      break;
    case WEBKIT_LOAD_REDIRECTED: break;  // the new address arrives through notify::uri
    case WEBKIT_LOAD_COMMITTED:
      committed_ = true;
      cancelTimeout();
      trace::line("commit", uri != nullptr ? uri : "");
      delegate_.didCommit();
      break;
    case WEBKIT_LOAD_FINISHED:
      if (!failed_) {
        trace::line("finish", uri != nullptr ? uri : "");
        delegate_.didFinish();
      }
      break;
  }
}

gboolean WebKitBoardView::onLoadFailed(const char* uri, GError* error) {
  failed_ = true;
  if (ended_) return TRUE;  // the page the app ended: no failure of the board
  // A main-frame page request the web process held before it was sent fails
  // under its held address: the navigation it was.
  uri = board_messages::unheld(uri);
  // Failures after a commit are not provisional: not reported.
  if (committed_) return TRUE;
  cancelTimeout();
  // Only main-frame loads fail here.
  const LoadError translated = translateLoadError(error, uri != nullptr ? uri : "");
  trace::line("load-failed", translated.domain + " " + std::to_string(translated.code) + " " + (uri ? uri : ""));
  delegate_.mainFrameLoadFailed(translated);
  return TRUE;  // never WebKit's own error page
}

// Killing the page's process is the one way to stop everything of it at
// once: its scripts, its workers, its sockets, and no unload handler that
// could still send.
void WebKitBoardView::endPage() {
  cancelTimeout();
  ended_ = true;
  trace::line("page", "ended");
  webkit_web_view_terminate_web_process(view_);
}

void WebKitBoardView::forgetSiteData() {
  ++forgetting_;
  auto types = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS |
                                                   WEBKIT_WEBSITE_DATA_DOM_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                                   WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_COOKIES);
  webkit_website_data_manager_clear(
      webkit_network_session_get_website_data_manager(session_), types, 0, cancellable_,
      +[](GObject* manager, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        const bool done =
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error);
        if (!done && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the view is gone
        }
        auto* self = static_cast<WebKitBoardView*>(data);
        trace::line("site-data", done ? "forgotten" : std::string("not forgotten: ") + error->message);
        if (!done) g_message("Could not remove the window's site data: %s", error->message);
        g_clear_error(&error);
        if (--self->forgetting_ == 0 && self->waitingLoad_) {
          auto [url, timeout] = *std::exchange(self->waitingLoad_, std::nullopt);
          self->load(url, timeout);
        }
      },
      this);
}

}  // namespace quillory
