// The link policy applied to the web view's navigations, responses and new
// windows, and what it stopped: a main-frame load it handed over or refused is
// decided once, however often and in whatever order WebKit shows it. What
// goes to the desktop is handed over here, with the verdict; the view only
// stops the load.
#include <algorithm>
#include <cctype>

#include "controller/app_delegate.h"
#include "core/link_policy.h"
#include "core/url.h"

namespace quillory {

namespace {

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
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

NavigationVerdict AppDelegate::decideNavigation(const NavigationAction& action) {
  // A new navigation to an address is decided afresh: a second click on a link
  // hands it over again. A redirect hop is asked about once its address has
  // already shown: the same navigation still.
  if (action.url && !action.isRedirect) stoppedLoads_.erase(normalizedAddress(*action.url));
  const NavigationVerdict verdict = linkVerdict(action);
  if (verdict == NavigationVerdict::handOver) handToDesktop(*action.url);
  return verdict;
}

NavigationVerdict AppDelegate::linkVerdict(const NavigationAction& action) {
  if (!action.url) return NavigationVerdict::cancel;
  const std::string& url = *action.url;
  const std::string scheme = urlScheme(url).value_or("");
  // A server may send a page only to another web page; anything else is refused
  // before the web view follows it.
  if (action.isRedirect && scheme != "http" && scheme != "https") return NavigationVerdict::cancel;
  // A page of the board's address is loaded only while no other user's program
  // listens there (that shows the failure screen); nobody listening is a load
  // that fails and reconnects.
  if (board_.holds(url) && guardBoardPort() == PortListener::Owner::anotherUser) return NavigationVerdict::cancel;
  if (action.frame == FrameKind::unknown) {
    // Where the verdict depends on the frame, it waits until the frame is known;
    // mail, phone and the like go to the system from whatever frame asks.
    const bool sameEither = board_.decide(url, true) == board_.decide(url, false);
    const bool system = isHandedToSystemScheme(scheme) && scheme != "http" && scheme != "https";
    if (!sameEither && !system) return NavigationVerdict::decideAtResponse;
  }
  return verdictOf(board_.decide(url, true));
}

LoadVerdict AppDelegate::decideMainFrameLoad(const std::string& url) {
  const std::string address = normalizedAddress(url);
  if (stoppedLoads_.contains(address)) return LoadVerdict::leave;
  // The main frame loads one page at a time: what was stopped before is over.
  stoppedLoads_.clear();
  switch (linkVerdict({url, FrameKind::main, false})) {
    case NavigationVerdict::cancel: stoppedLoads_.insert(address); return LoadVerdict::stop;
    case NavigationVerdict::handOver:
      stoppedLoads_.insert(address);
      handToDesktop(url);
      return LoadVerdict::handOver;
    case NavigationVerdict::allow:
    case NavigationVerdict::decideAtResponse: break;
  }
  return LoadVerdict::leave;
}

ResponseVerdict AppDelegate::decideResponse(const NavigationResponse& response) {
  std::optional<std::string> stopAddress;
  if (response.mainFrame && response.url) stopAddress = normalizedAddress(*response.url);
  // Already handed over or refused while it loaded: ignored, not handed over twice.
  if (stopAddress && stoppedLoads_.contains(*stopAddress)) return ResponseVerdict::cancel;
  if (stopAddress) stoppedLoads_.clear();
  if (response.url) {
    const NavigationVerdict link = verdictOf(board_.decide(*response.url, response.mainFrame));
    if (link == NavigationVerdict::handOver || link == NavigationVerdict::cancel) {
      if (stopAddress) stoppedLoads_.insert(*stopAddress);
      if (link == NavigationVerdict::cancel) return ResponseVerdict::cancel;
      handToDesktop(*response.url);
      return ResponseVerdict::handOver;
    }
  }
  if (response.isHTTP && response.contentDisposition && startsWithNoCase(*response.contentDisposition, "attachment"))
    return ResponseVerdict::download;
  return response.canShowMIMEType ? ResponseVerdict::allow : ResponseVerdict::download;
}

void AppDelegate::mainFrameLoadFailed(const LoadError& error) {
  if (error.failingURL) {
    // A load that never reached a response (no such host, say) is decided now,
    // as the main-frame navigation it was.
    decideMainFrameLoad(*error.failingURL);
    // The end of a load the link policy stopped: nothing failed.
    if (stoppedLoads_.contains(normalizedAddress(*error.failingURL))) return;
  }
  didFailProvisional(error);
}

NavigationVerdict AppDelegate::decideNewWindow(const std::optional<std::string>& url) {
  // Never a second window: what the system can open goes there, the rest nowhere.
  if (!url) return NavigationVerdict::cancel;
  if (!isHandedToSystemScheme(urlScheme(*url).value_or("")) || board_.decide(*url, true) == LinkDecision::refuse)
    return NavigationVerdict::cancel;
  handToDesktop(*url);
  return NavigationVerdict::handOver;
}

void AppDelegate::handToDesktop(const std::string& url) { ports_.workspace.openURL(url); }

}  // namespace quillory
