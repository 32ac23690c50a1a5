#include "core/url.h"

#include <glib.h>

#include <memory>

namespace quillory {

namespace {

bool isSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// GUri's relaxed mode reads some authorities differently from a web browser: it
// ends the host at ";" and keeps a backslash in user info, where a browser sees a path.
// Such text is not WHATWG-serialized, so it is refused rather than guessed at.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool authorityIsPlain(std::string_view url, std::size_t colon) {
  std::string_view rest = url.substr(colon + 1);
  // Relaxed GUri drops white space anywhere, so "http:/\f/host" gains an authority
  // that a browser never reads there.
  std::string slashes;
  for (char c : rest) {
    if (slashes.size() == 2) break;
    if (c == '/') {
      slashes.push_back(c);
    } else if (!isAsciiSpace(c)) {
      break;
    }
  }
  if (slashes == "//" && !rest.starts_with("//")) return false;
  if (!rest.starts_with("//")) return true;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  for (unsigned char c : authority)
    if (c <= 0x20 || c == 0x7F || c == '\\') return false;
  const auto at = authority.rfind('@');
  const std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return hostPort.find(';') == std::string_view::npos;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isDelimiter(unsigned char c) {
  return std::string_view(":/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '%';
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

void appendNormalizedEscapes(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      const auto value = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      if (isUnreserved(value)) {
        out += static_cast<char>(value);
      } else {
        appendEscaped(out, value);
      }
      i += 2;
    } else if (isUnreserved(c) || isDelimiter(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
}

}  // namespace

std::optional<std::string> urlScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  scheme.reserve(colon);
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeChar(url[i], i == 0)) return std::nullopt;
    const char c = url[i];
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return scheme;
}

std::optional<UrlParts> parseUrl(std::string_view url) {
  // The scheme is checked by the RFC 3986 rule before GUri sees the text.
  auto scheme = urlScheme(url);
  if (!scheme) return std::nullopt;
  // A C string cannot carry a NUL; such text is no URL we would act on.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  if (!authorityIsPlain(url, scheme->size())) return std::nullopt;

  UrlParts parts;
  parts.scheme = std::move(*scheme);

  // Path, query and fragment are left encoded and unchecked: web views hand over
  // WHATWG-serialized URLs that a strict RFC 3986 reading would refuse.
  const std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(),
                          static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED_PATH |
                                                 G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT),
                          &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::unique_ptr<GUri, decltype(&g_uri_unref)> owner(uri, &g_uri_unref);
  if (const char* host = g_uri_get_host(uri)) parts.host = std::string(host);
  if (const int port = g_uri_get_port(uri); port >= 0) parts.port = port;
  return parts;
}

std::string normalizedAddress(std::string_view url) {
  std::string_view rest = url.substr(0, url.find('#'));
  std::string out;
  if (const auto scheme = urlScheme(rest)) {
    out = *scheme + ":";
    rest.remove_prefix(scheme->size() + 1);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
      rest.remove_prefix(authority.size());
      if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
      std::string host;
      appendNormalizedEscapes(host, authority);
      // Lower case outside the escapes, whose digits stay upper case.
      for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%') {
          i += 2;
        } else if (host[i] >= 'A' && host[i] <= 'Z') {
          host[i] = static_cast<char>(host[i] - 'A' + 'a');
        }
      }
      out += "//" + host;
    }
  }
  appendNormalizedEscapes(out, rest);
  return out;
}

}  // namespace quillory
