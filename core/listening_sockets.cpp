/*
 * Turns the text of the kernel's TCP socket table into TcpListener records and picks the one a
 * loopback connection would reach. parseTcpListeners cuts the table into lines, and parseLine
 * splits each into fields and keeps those that are listening and parse in full. listenerFor then
 * ranks the records for one port and one loopback address. An address counts only together with
 * its v6 flag, as both families share one 16-byte array. Nothing here reads /proc: the caller
 * passes the table in and says which family it holds.
 */
#include "core/listening_sockets.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace quillory {

namespace {

// The state column is compared as text, in the two upper-case digits the kernel prints for
// TCP_LISTEN.
constexpr std::string_view kListenState = "0A";

using Bytes = std::array<std::uint8_t, 16>;

// An IPv4 address fills the first four bytes and the rest stay zero, so whole arrays can be
// compared.
constexpr Bytes kV4Loopback{127, 0, 0, 1};
constexpr Bytes kV4Any{};
constexpr Bytes kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// The same bytes as kV4Any, which is why rank checks v6 before it compares addresses.
constexpr Bytes kV6Any{};
constexpr Bytes kV4MappedLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
constexpr Bytes kV4MappedAny{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};

template <class T>
bool hexValue(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  // The whole text must be digits and fit the type of out: "13BF" gives port 5055, while "13BF0"
  // overflows 16 bits and fails.
  return error == std::errc() && end == text.data() + text.size();
}

// Each 32-bit word is printed as this machine holds it in memory.
bool parseAddress(std::string_view hex, bool v6, Bytes& out) {
  const std::size_t words = v6 ? 4 : 1;
  if (hex.size() != words * 8) return false;
  out = {};
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word = 0;
    if (!hexValue(hex.substr(i * 8, 8), word)) return false;
    // Copying the word's bytes undoes the kernel's printing: on a little-endian machine "0100007F"
    // is stored as 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(out.data() + i * 4, &word, sizeof word);
  }
  return true;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<TcpListener> parseLine(std::string_view line, bool v6) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
  const auto f = fields(line);
  // The uid is field 7, so a shorter line cannot be used. The table's header line drops out here
  // too, as its fourth field is "st".
  if (f.size() < 8 || f[3] != kListenState) return std::nullopt;
  const std::size_t colon = f[1].find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  TcpListener l;
  l.v6 = v6;
  if (!parseAddress(f[1].substr(0, colon), v6, l.address) || !hexValue(f[1].substr(colon + 1), l.port))
    return std::nullopt;
  const auto uid = f[7];
  const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), l.uid, 10);
  if (error != std::errc() || end != uid.data() + uid.size()) return std::nullopt;
  // The inode is optional: if the field is absent or has no digits, it stays 0 and the line is
  // still kept.
  if (f.size() > 9) std::from_chars(f[9].data(), f[9].data() + f[9].size(), l.inode, 10);
  return l;
}

// How the kernel ranks a socket for a connection to `to` (higher wins; 0: never).
int rank(const TcpListener& l, Loopback to) {
  if (to == Loopback::v6) {
    if (!l.v6) return 0;
    if (l.address == kV6Loopback) return 2;
    if (l.address == kV6Any) return 1;
    return 0;
  }
  // An IPv6 wildcard may be IPv6-only, which the table does not say: counted, to
  // be on the safe side.
  if (!l.v6 && l.address == kV4Loopback) return 4;
  if (l.v6 && l.address == kV4MappedLoopback) return 3;
  if (!l.v6 && l.address == kV4Any) return 2;
  if (l.v6 && (l.address == kV6Any || l.address == kV4MappedAny)) return 1;
  return 0;
}

}  // namespace

std::string loopbackText(Loopback address) { return address == Loopback::v4 ? "127.0.0.1" : "::1"; }

std::string listenerText(const TcpListener& l) {
  // Large enough for the longest IPv6 text; the "?" remains if the address cannot be formatted.
  char text[INET6_ADDRSTRLEN] = "?";
  ::inet_ntop(l.v6 ? AF_INET6 : AF_INET, l.address.data(), text, sizeof text);
  return (l.v6 ? "[" + std::string(text) + "]" : std::string(text)) + ":" + std::to_string(l.port);
}

std::vector<TcpListener> parseTcpListeners(std::string_view table, bool v6) {
  std::vector<TcpListener> out;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    // A last line without a line break takes the rest of the table, which ends the loop.
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    if (auto l = parseLine(line, v6)) out.push_back(*l);
  }
  return out;
}

std::optional<TcpListener> listenerFor(const std::vector<TcpListener>& listeners, Loopback to, std::uint16_t port,
                                       std::uint32_t self) {
  std::optional<TcpListener> best;
  int bestRank = 0;
  for (const TcpListener& l : listeners) {
    if (l.port != port) continue;
    const int r = rank(l, to);
    if (r == 0 || r < bestRank) continue;
    // bestRank is above 0 only once best is set, so best can be read here on a tie. With self 1000
    // and two equal sockets owned by 1000 and 1001, the one of 1001 is returned in either order.
    if (r > bestRank || (best->uid == self && l.uid != self)) best = l;
    bestRank = r;
  }
  return best;
}

}  // namespace quillory
