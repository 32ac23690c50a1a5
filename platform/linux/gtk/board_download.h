#pragma once
// One download of the board's session: asks the controller where it goes and
// reports its end exactly once.
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>

#include "app/ports.h"
#include "core/download_body.h"

namespace quillory {

class BoardDownload {
 public:
  // `ended` runs once WebKit is done with the download; it may destroy this object.
  BoardDownload(WebKitDownload* download, DownloadId id, BoardViewDelegate& delegate,
                std::function<void(DownloadId)> ended);
  ~BoardDownload();
  BoardDownload(const BoardDownload&) = delete;
  BoardDownload& operator=(const BoardDownload&) = delete;

 private:
  gboolean onDecideDestination(const char* suggested);
  void onFailed();
  void onFinished();
  DownloadBody body() const;

  WebKitDownload* download_;
  DownloadId id_;
  BoardViewDelegate& delegate_;
  std::function<void(DownloadId)> ended_;
  bool reported_ = false;  // its end has been told (or there is nothing to tell)
  std::filesystem::path file_;
};

}  // namespace quillory
