/*
 * Follows one WebKitDownload through its signals, from the choice of a destination to its end. The
 * delegate picks where the bytes go; once WebKit is done, the received count is weighed against
 * the response headers before success or failure is told. The handlers share reported_, so that at
 * most one outcome reaches the delegate, and ended_ runs after it.
 */
#include "platform/linux/gtk/board_download.h"

#include <string>
#include <utility>

#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

BoardDownload::BoardDownload(WebKitDownload* download, DownloadId id, BoardViewDelegate& delegate,
                             std::function<void(DownloadId)> ended)
    : download_(WEBKIT_DOWNLOAD(g_object_ref(download))), id_(id), delegate_(delegate), ended_(std::move(ended)) {
  g_signal_connect_swapped(download_, "decide-destination",
                           G_CALLBACK(+[](BoardDownload* self, const char* suggested) -> gboolean {
                             return self->onDecideDestination(suggested);
                           }),
                           this);
  g_signal_connect_swapped(download_, "failed", G_CALLBACK(+[](BoardDownload* self) { self->onFailed(); }), this);
  g_signal_connect_swapped(download_, "finished", G_CALLBACK(+[](BoardDownload* self) { self->onFinished(); }), this);
}

BoardDownload::~BoardDownload() {
  // The handlers hold a bare `this`, and WebKit may keep the download alive past our unref, so
  // they go first.
  g_signal_handlers_disconnect_by_data(download_, this);
  g_object_unref(download_);
}

gboolean BoardDownload::onDecideDestination(const char* suggested) {
  const std::string name = suggested != nullptr ? suggested : "";
  const auto destination = delegate_.decideDownloadDestination(id_, name);
  if (!destination) {
    // Nowhere to put it: a cancelled download, nothing to report.
    reported_ = true;
    trace::line("download-cancelled", name);
    // Cancelling makes WebKit emit failed and then finished; reported_ is already set, so neither
    // tells the delegate anything.
    webkit_download_cancel(download_);
    return TRUE;
  }
  file_ = destination->file;
  trace::line("download", file_.string());
  // WebKit writes in the app's private folder; the controller moves the
  // finished file onto the reserved name.
  webkit_download_set_allow_overwrite(download_, FALSE);
  webkit_download_set_destination(download_, destination->writeTo.c_str());
  return TRUE;
}

void BoardDownload::onFailed() {
  if (reported_) return;
  reported_ = true;
  trace::line("download-failed", "");
  delegate_.downloadDidFail(id_);
}

// What the response announced of the body: WebKit calls a body finished when
// its connection ended early, and only the numbers tell.
DownloadBody BoardDownload::body() const {
  DownloadBody body;
  body.received = webkit_download_get_received_data_length(download_);
  WebKitURIResponse* response = webkit_download_get_response(download_);
  SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (headers == nullptr) return body;
  // A chunked response states no total, so announcedLength stays empty rather than 0.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    body.announcedLength = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  // Under gzip, say, Content-Length counts the compressed bytes, which need not match what was
  // received. A missing header means a plain body.
  body.contentEncoded = coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0;
  return body;
}

void BoardDownload::onFinished() {
  // WebKit emits finished after failed too: the outcome is then skipped, but ended_ below still
  // runs.
  if (!reported_) {
    reported_ = true;
    const DownloadBody got = body();
    if (!isWholeBody(got)) {
      trace::line("download-failed", file_.string() + " cut short: " + std::to_string(got.received) + " of " +
                                         std::to_string(got.announcedLength.value_or(0)) + " bytes");
      delegate_.downloadDidFail(id_);
    } else {
      // A false answer changes only the trace word; downloadDidFail is not called on top of it.
      const bool delivered = delegate_.downloadDidFinish(id_);
      trace::line(delivered ? "download-finished" : "download-failed", file_.string());
    }
  }
  // Last, from a copy: it may destroy this object.
  auto ended = ended_;
  ended(id_);
}

}  // namespace quillory
