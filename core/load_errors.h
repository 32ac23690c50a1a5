/*
 * Holds the domain names and codes that the two classifiers compare with what a failed load
 * reports; domains must match exactly, including case.
 */
#pragma once
// Classifying a failed page load.
#include <string_view>

namespace quillory {

inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::string_view kWebKitErrorDomain = "WebKitErrorDomain";

namespace urlerror {
inline constexpr long cancelled = -999;
inline constexpr long timedOut = -1001;
inline constexpr long cannotFindHost = -1003;
inline constexpr long cannotConnectToHost = -1004;
inline constexpr long networkConnectionLost = -1005;
inline constexpr long notConnectedToInternet = -1009;
// Neither classifier lists this code, so both answer false for it.
inline constexpr long badServerResponse = -1011;
}  // namespace urlerror

bool isCancellation(std::string_view domain, long code);
bool isUnreachable(std::string_view domain, long code);

}  // namespace quillory
