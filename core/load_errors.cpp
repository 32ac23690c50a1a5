/*
 * Sorts a failed load by error domain and code: whether it was cancelled, or the server could not
 * be reached. The domain is checked first, since a code has meaning only within its domain.
 */
#include "core/load_errors.h"

namespace quillory {

bool isCancellation(std::string_view domain, long code) {
  if (domain == kURLErrorDomain) return code == urlerror::cancelled;
  if (domain == kWebKitErrorDomain) return code == 102 || code == 204;
  return false;
}

bool isUnreachable(std::string_view domain, long code) {
  if (domain != kURLErrorDomain) return false;
  switch (code) {
    case urlerror::notConnectedToInternet:
    case urlerror::networkConnectionLost:
    case urlerror::cannotConnectToHost:
    case urlerror::cannotFindHost:
    case urlerror::timedOut: return true;
    default: return false;
  }
}

}  // namespace quillory
