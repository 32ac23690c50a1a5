/*
 * Compares received bytes with the announced length where the two are comparable.
 */
#include "core/download_body.h"

namespace quillory {

bool isWholeBody(const DownloadBody& body) {
  if (!body.announcedLength || body.contentEncoded) return true;
  return body.received == *body.announcedLength;
}

}  // namespace quillory
