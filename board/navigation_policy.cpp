// The link policy applied to the web view's navigations, responses and new windows.
#include <algorithm>
#include <cctype>

#include "app/app_delegate.h"
#include "core/link_policy.h"
#include "core/url.h"

namespace quillory {

namespace {

// "localhost" and "::1" may reach another user's server on ::1: the board is
// the address the app probes and checks the listener of, 127.0.0.1, alone.
constexpr BoardHosts kHosts = BoardHosts::probedAddress;

NavigationVerdict verdictOf(LinkDecision decision) {
  switch (decision) {
    case LinkDecision::inApp: return NavigationVerdict::allow;
    case LinkDecision::outside: return NavigationVerdict::handOver;
    case LinkDecision::refuse: break;
  }
  return NavigationVerdict::cancel;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](unsigned char a, unsigned char b) {
           return std::tolower(a) == std::tolower(b);
         });
}

}  // namespace

NavigationVerdict AppDelegate::decideNavigation(const NavigationAction& action) {
  if (!action.url) return NavigationVerdict::cancel;
  const std::string& url = *action.url;
  const std::string scheme = urlScheme(url).value_or("");
  // A server may send a page only to another web page; anything else is refused
  // before the web view follows it.
  if (action.isRedirect && scheme != "http" && scheme != "https") return NavigationVerdict::cancel;
  // A page of the board's address is loaded only while no other user's program
  // listens there (that shows the failure screen); nobody listening is a load
  // that fails and reconnects.
  if (isBoardURL(url, config_.port, kHosts) && boardPortOwner() == PortListener::Owner::anotherUser)
    return NavigationVerdict::cancel;
  bool mainFrame = action.frame != FrameKind::sub;
  if (action.frame == FrameKind::unknown) {
    // Where the verdict depends on the frame, it waits until the frame is known;
    // mail, phone and the like go to the system from whatever frame asks.
    const bool sameEither =
        linkDecision(url, true, config_.port, kHosts) == linkDecision(url, false, config_.port, kHosts);
    const bool system = isHandedToSystemScheme(scheme) && scheme != "http" && scheme != "https";
    if (!sameEither && !system) return NavigationVerdict::decideAtResponse;
  }
  const LinkDecision decision = linkDecision(url, mainFrame, config_.port, kHosts);
  // A page may save what it built itself as data: even in the main frame.
  if (action.shouldPerformDownload && (decision == LinkDecision::inApp || scheme == "data"))
    return NavigationVerdict::download;
  return verdictOf(decision);
}

ResponseVerdict AppDelegate::decideResponse(const NavigationResponse& response) {
  if (response.url) {
    switch (verdictOf(linkDecision(*response.url, response.mainFrame, config_.port, kHosts))) {
      case NavigationVerdict::handOver: return ResponseVerdict::handOver;
      case NavigationVerdict::cancel: return ResponseVerdict::cancel;
      default: break;
    }
  }
  if (response.isHTTP && response.contentDisposition && startsWithNoCase(*response.contentDisposition, "attachment"))
    return ResponseVerdict::download;
  return response.canShowMIMEType ? ResponseVerdict::allow : ResponseVerdict::download;
}

NavigationVerdict AppDelegate::decideNewWindow(const std::optional<std::string>& url) {
  // Never a second window: what the system can open goes there, the rest nowhere.
  if (!url) return NavigationVerdict::cancel;
  if (isHandedToSystemScheme(urlScheme(*url).value_or("")) &&
      linkDecision(*url, true, config_.port, kHosts) != LinkDecision::refuse)
    return NavigationVerdict::handOver;
  return NavigationVerdict::cancel;
}

void AppDelegate::handToDesktop(const std::string& url) { ports_.workspace.openURL(url); }

}  // namespace quillory
