// Applies the link verdicts to the web view's navigations, responses and new windows.
#include <algorithm>
#include <cctype>

#include "app/app_delegate.h"
#include "core/link_policy.h"

namespace quillory {

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The URL's scheme in lower case (RFC 3986 syntax), or empty when it has none.
std::string schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  for (unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return lowered(scheme);
}

}  // namespace

NavigationActionPolicy AppDelegate::decidePolicyForNavigationAction(const NavigationAction& action) {
  if (!action.url) return NavigationActionPolicy::cancel;
  if (!action.hasTargetFrame) return NavigationActionPolicy::allow;  // createWebView decides
  const std::string& url = *action.url;
  const LinkDecision verdict = linkDecision(url, action.mainFrame, config_.port);
  // A page may save what it built itself as data: even in the main frame.
  if (action.shouldPerformDownload && (verdict == LinkDecision::inApp || schemeOf(url) == "data"))
    return NavigationActionPolicy::download;
  switch (verdict) {
    case LinkDecision::inApp:
      return NavigationActionPolicy::allow;
    case LinkDecision::outside:
      ports_.workspace.openURL(url);
      return NavigationActionPolicy::cancel;
    case LinkDecision::refuse:
      break;
  }
  return NavigationActionPolicy::cancel;
}

NavigationResponsePolicy AppDelegate::decidePolicyForNavigationResponse(const NavigationResponse& response) {
  if (response.isHTTP && response.contentDisposition &&
      lowered(*response.contentDisposition).starts_with("attachment"))
    return NavigationResponsePolicy::download;
  return response.canShowMIMEType ? NavigationResponsePolicy::allow : NavigationResponsePolicy::download;
}

void AppDelegate::createWebView(const std::optional<std::string>& url) {
  if (!url) return;
  if (isHandedToSystemScheme(schemeOf(*url)) && linkDecision(*url, true, config_.port) != LinkDecision::refuse)
    ports_.workspace.openURL(*url);
}

}  // namespace quillory
