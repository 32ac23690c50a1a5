/*
 * Checks how the kernel's TCP table text turns into a list of listeners, and which of them a
 * loopback connection would reach. The helpers build table rows from address bytes in the
 * machine's own word order, and one test feeds literal little-endian rows as a cross-check. The
 * owner test runs the whole path: sockets become rows, the rows go through parseTcpListeners once
 * per address family, the two results are joined, and listenerFor picks the one whose uid is
 * compared with the expected owner.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/listening_sockets.h"

namespace quillory {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Addresses are held in network order, first octet first. Their length, 4 or 16 bytes, is what
// later tells the two families apart.
const Bytes kV4Loopback{127, 0, 0, 1}, kV4Any{0, 0, 0, 0}, kV4Other{127, 0, 0, 2};
const Bytes kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// The parentheses matter: this is sixteen zero bytes, where braces would make a vector of the two
// values 16 and 0.
const Bytes kV6Any(16, 0);
const Bytes kMappedLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};

// An address as the kernel prints it: each 32-bit word as this machine holds it.
std::string kernelHex(const Bytes& address) {
  std::string out;
  // Goes four bytes at a time, so the length must be a multiple of four: 4 bytes give 8 digits, 16
  // give 32.
  for (std::size_t i = 0; i < address.size(); i += 4) {
    std::uint32_t word = 0;
    // The copy keeps the bytes in memory order, so the digits depend on the machine: 127, 0, 0, 1
    // prints as 0100007F on a little-endian one and as 7F000001 on a big-endian one.
    std::memcpy(&word, address.data() + i, 4);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", word);
    out += hex;
  }
  return out;
}

// One row of /proc/net/tcp{,6}, laid out as the kernel writes it.
std::string row(const Bytes& address, unsigned port, const char* state, unsigned uid) {
  char text[512];
  // The remote end is as wide as the local one, all zeros with port 0, as a listening socket has
  // no peer.
  const std::string remote = kernelHex(Bytes(address.size(), 0)) + ":0000";
  // The port is written as four hex digits, so 5055 becomes 13BF, but the uid is decimal. The
  // inode is fixed at 41213, which the first parsing test relies on.
  std::snprintf(text, sizeof text,
                "   0: %s:%04X %s %s 00000000:00000000 00:00000000 00000000 %5u        0 41213 1 "
                "0000000084328b82 100 0 0 10 0\n",
                kernelHex(address).c_str(), port, remote.c_str(), state, uid);
  return text;
}

constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(ParseTcpListeners, KeepsListeningRowsWithAddressPortAndOwner) {
  // Four rows go in and three come out. Port 65535 is the largest that 16 bits hold, and uid
  // 4294967294 is past the signed 32-bit range, so a parser that narrowed either would fail here.
  const std::string v4 = std::string(kHeader) + row(kV4Loopback, 5055, "0A", 65534) +
                         row(kV4Loopback, 41000, "01", 1000) +  // a connection, not a listener
                         row(kV4Any, 22, "0A", 0) + row(kV4Loopback, 65535, "0A", 4294967294u);
  const auto found = parseTcpListeners(v4, false);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(listenerText(found[0]), "127.0.0.1:5055");
  EXPECT_EQ(found[0].uid, 65534u);
  EXPECT_EQ(found[0].inode, 41213u);
  EXPECT_FALSE(found[0].v6);
  EXPECT_EQ(listenerText(found[1]), "0.0.0.0:22");
  EXPECT_EQ(found[1].uid, 0u);
  EXPECT_EQ(found[2].port, 65535);
  EXPECT_EQ(found[2].uid, 4294967294u);

  // There is no header this time, so the parser may not simply drop the first line.
  const std::string v6 =
      row(kV6Loopback, 5055, "0A", 1000) + row(kV6Any, 5055, "0A", 7) + row(kMappedLoopback, 80, "0A", 8);
  const auto found6 = parseTcpListeners(v6, true);
  ASSERT_EQ(found6.size(), 3u);
  EXPECT_EQ(listenerText(found6[0]), "[::1]:5055");
  EXPECT_EQ(listenerText(found6[1]), "[::]:5055");
  EXPECT_EQ(found6[1].uid, 7u);
  EXPECT_EQ(listenerText(found6[2]), "[::ffff:127.0.0.1]:80");
  EXPECT_TRUE(found6[2].v6);
}

// Rows as this machine's kernel printed them: words in little-endian order.
TEST(ParseTcpListeners, RowsAsALittleEndianKernelPrintsThem) {
  // GTEST_SKIP returns from the test at once, so the literal rows below are parsed only where
  // their word order fits.
  if constexpr (std::endian::native != std::endian::little) {
    GTEST_SKIP() << "a big-endian machine";
  }
  // The row ends without a newline and must still count.
  const auto v4 = parseTcpListeners(
      "   2: 0100007F:13BF 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 81234 1 "
      "0000000000000000 100 0 0 10 0",
      false);
  ASSERT_EQ(v4.size(), 1u);
  EXPECT_EQ(listenerText(v4[0]), "127.0.0.1:5055");
  EXPECT_EQ(v4[0].uid, 65534u);
  // Each group of eight digits is one word with its bytes reversed: 01000000 stands for 0, 0, 0, 1
  // and FFFF0000 for 0, 0, ff, ff. Port 0050 is 80.
  const auto v6 = parseTcpListeners(
      "   0: 00000000000000000000000001000000:13BF 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 9 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0000000000000000FFFF00000100007F:0050 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     0        0 9 1 0000000000000000 100 0 0 10 0\n",
      true);
  ASSERT_EQ(v6.size(), 2u);
  EXPECT_EQ(listenerText(v6[0]), "[::1]:5055");
  EXPECT_EQ(listenerText(v6[1]), "[::ffff:127.0.0.1]:80");
}

TEST(ParseTcpListeners, SkipsWhatDoesNotParse) {
  const std::string good = row(kV4Loopback, 5055, "0A", 5);
  const std::vector<std::string> bad = {
      "",
      kHeader,
      "   0: 0100007F:13BF 00000000:0000 0A",                            // cut short before the uid
      "   0: 0100007F13BF 00000000:0000 0A 0:0 00:0 0 5 0 1",            // no colon
      "   0: 0100007G:13BF 00000000:0000 0A 0:0 00:0 0 5 0 1",           // not hex
      "   0: 00007F:13BF 00000000:0000 0A 0:0 00:0 0 5 0 1",             // too short an address
      "   0: 0100007F:13BF0 00000000:0000 0A 0:0 00:0 0 5 0 1",          // a port past 16 bits
      "   0: 0100007F: 00000000:0000 0A 0:0 00:0 0 5 0 1",               // no port
      "   0: 0100007F:13BF 00000000:0000 0A 0:0 00:0 0 -5 0 1",          // a negative uid
      "   0: 0100007F:13BF 00000000:0000 0A 0:0 00:0 0 4294967296 0 1",  // past 32 bits
  };
  // Each bad line is tried alone and then ahead of a good row. The second try shows that a bad
  // line costs only itself and does not end the parse.
  for (const std::string& line : bad) {
    EXPECT_TRUE(parseTcpListeners(line, false).empty()) << line;
    EXPECT_EQ(parseTcpListeners(line + "\n" + good, false).size(), 1u) << line;
  }
  // An IPv4 row in the IPv6 table, and the reverse, are not taken for addresses.
  EXPECT_TRUE(parseTcpListeners(good, true).empty());
  EXPECT_TRUE(parseTcpListeners(row(kV6Loopback, 5055, "0A", 5), false).empty());
}

struct Socket {
  Bytes address;
  unsigned port;
  unsigned uid;
};

struct OwnerCase {
  const char* name;
  std::vector<Socket> sockets;
  Loopback to;
  std::optional<unsigned> owner;  // the uid of the socket reached; nothing when none listens
  // Left null where the uid is enough to tell the outcome; the listener's text is then not
  // compared.
  const char* reached = nullptr;
};

// kUs is the uid passed to listenerFor as the one asking.
constexpr unsigned kUs = 1000, kOther = 65534;

// The connection goes where the kernel sends it: a socket bound to the address
// itself before a wildcard one, an IPv4 socket before an IPv6 one.
TEST(ListenerFor, TheSocketTheKernelHandsTheConnectionTo) {
  const std::vector<OwnerCase> cases = {
      {"Nobody", {}, Loopback::v4, std::nullopt},
      {"OtherUserOnLoopback", {{kV4Loopback, 5055, kOther}}, Loopback::v4, kOther, "127.0.0.1:5055"},
      {"OtherUserOnTheIPv4Wildcard", {{kV4Any, 5055, kOther}}, Loopback::v4, kOther, "0.0.0.0:5055"},
      {"OtherUserOnTheIPv6Wildcard", {{kV6Any, 5055, kOther}}, Loopback::v4, kOther, "[::]:5055"},
      {"OtherUserOnMappedLoopback", {{kMappedLoopback, 5055, kOther}}, Loopback::v4, kOther},
      {"OursBoundBeforeTheirWildcard", {{kV6Any, 5055, kOther}, {kV4Loopback, 5055, kUs}}, Loopback::v4, kUs},
      {"OurIPv4WildcardBeforeTheirIPv6One", {{kV6Any, 5055, kOther}, {kV4Any, 5055, kUs}}, Loopback::v4, kUs},
      {"TheirMappedLoopbackBeforeOurWildcard",
       {{kV4Any, 5055, kUs}, {kMappedLoopback, 5055, kOther}},
       Loopback::v4,
       kOther},
      {"ThemBesideUsOnOneAddress", {{kV4Loopback, 5055, kUs}, {kV4Loopback, 5055, kOther}}, Loopback::v4, kOther},
      {"ThemBesideUsTheOtherWayRound", {{kV4Loopback, 5055, kOther}, {kV4Loopback, 5055, kUs}}, Loopback::v4, kOther},
      {"AnotherPort", {{kV4Loopback, 5056, kOther}, {kV4Any, 5054, kOther}}, Loopback::v4, std::nullopt},
      {"AnotherLoopbackAddress", {{kV4Other, 5055, kOther}}, Loopback::v4, std::nullopt},
      {"OnlyIPv6OnIPv6Loopback", {{kV6Loopback, 5055, kOther}}, Loopback::v4, std::nullopt},
      // ::1
      {"OtherUserOnIPv6Loopback",
       {{kV4Loopback, 5055, kUs}, {kV6Loopback, 5055, kOther}},
       Loopback::v6,
       kOther,
       "[::1]:5055"},
      {"OtherUserOnTheIPv6WildcardFor6", {{kV6Any, 5055, kOther}}, Loopback::v6, kOther},
      {"OursBoundBeforeTheirWildcardFor6", {{kV6Any, 5055, kOther}, {kV6Loopback, 5055, kUs}}, Loopback::v6, kUs},
      {"IPv4SocketsNeverFor6", {{kV4Loopback, 5055, kOther}, {kV4Any, 5055, kOther}}, Loopback::v6, std::nullopt},
      {"MappedNeverFor6", {{kMappedLoopback, 5055, kOther}}, Loopback::v6, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string v4, v6;
    // The conditional yields one of the two strings itself, not a copy, so the row is appended to
    // the table of its own family.
    for (const Socket& s : c.sockets) (s.address.size() == 4 ? v4 : v6) += row(s.address, s.port, "0A", s.uid);
    auto listeners = parseTcpListeners(v4, false);
    const auto six = parseTcpListeners(v6, true);
    // IPv4 listeners end up ahead of IPv6 ones however a case lists them; the order within a
    // family is kept.
    listeners.insert(listeners.end(), six.begin(), six.end());
    // Without this check, a row lost in parsing could let a case that expects no owner pass for
    // the wrong reason.
    ASSERT_EQ(listeners.size(), c.sockets.size()) << c.name;
    const auto found = listenerFor(listeners, c.to, 5055, kUs);
    // Once both sides agree on having a value, a found listener means c.owner can be dereferenced
    // below.
    ASSERT_EQ(found.has_value(), c.owner.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->uid, *c.owner) << c.name;
    if (c.reached != nullptr) {
      EXPECT_EQ(listenerText(*found), c.reached) << c.name;
    }
  }
}

TEST(Loopback, Names) {
  // The IPv6 name has no brackets here, while listenerText adds them to set the address apart from
  // the port.
  EXPECT_EQ(loopbackText(Loopback::v4), "127.0.0.1");
  EXPECT_EQ(loopbackText(Loopback::v6), "::1");
}

}  // namespace
}  // namespace quillory
