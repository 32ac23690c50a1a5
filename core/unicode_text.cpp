/*
 * Converts between UTF-8 bytes and code points, tests code points against character classes, and
 * cuts text at grapheme boundaries, with ICU supplying the Unicode data. Decoding and validation
 * step through the bytes with one shared function, so they agree on what is ill-formed: where the
 * decoder substitutes U+FFFD, the validator stops. Tests based on general category share a one-bit
 * mask, and the two grapheme functions differ only in the visitor they hand to one boundary walk.
 */
#include "core/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quillory::text {

// One code point at byte offset `i` (advanced past it), negative when ill-formed.
// ICU's macros index with 32 bits, so each step sees at most the 4 bytes it needs.
UChar32 nextCodePoint(std::string_view bytes, std::size_t& i) {
  const auto* q = reinterpret_cast<const std::uint8_t*>(bytes.data() + i);
  const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - i, 4));
  std::int32_t j = 0;
  UChar32 c;
  // Needs i below bytes.size(), since the macro reads the first byte without checking. It moves j
  // by at least one even on ill-formed input, which is what ends the callers' loops.
  U8_NEXT(q, j, length, c);
  i += static_cast<std::size_t>(j);
  return c;
}

std::u32string decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    UChar32 c = nextCodePoint(bytes, i);
    out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
  return out;
}

std::string encode(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so they are swapped first and the
    // output stays well-formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    std::uint8_t buf[4];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
    if (error) continue;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size())
    if (nextCodePoint(bytes, i) < 0) return false;
  return true;
}

namespace {
std::uint32_t categoryMask(char32_t c) {
  if (c > 0x10FFFF) return 0;
  return U_MASK(u_charType(static_cast<UChar32>(c)));
}
}  // namespace

bool isSpaceSeparator(char32_t c) { return (categoryMask(c) & U_GC_ZS_MASK) != 0; }
bool isBlank(char32_t c) { return c == U'\t' || isSpaceSeparator(c); }
bool isWhiteOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x85 || (categoryMask(c) & U_GC_Z_MASK) != 0;
}
bool isAlnumOrMark(char32_t c) { return (categoryMask(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }
bool isNumeric(char32_t c) { return (categoryMask(c) & U_GC_N_MASK) != 0; }

namespace {
// Offsets (in code points) of the grapheme boundaries of `s`, starting with 0.
template <class Visit>
void forEachBoundary(std::u32string_view s, Visit visit) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()), static_cast<std::int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    // Without break data, count code points: never crash over a length.
    for (std::size_t i = 1; i <= s.size(); ++i)
      if (!visit(i)) return;
    return;
  }
  it->setText(u);
  // The boundary at 0 only seeds prev and is not visited, so visits equal clusters and empty text
  // gives none.
  std::int32_t prev = it->first();
  std::size_t cps = 0;
  for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    // ICU's offsets count UTF-16 units, the visitor's count code points. For U+1F600 followed by
    // "a", b is 2 and then 3, while cps is 1 and then 2.
    cps += static_cast<std::size_t>(u.countChar32(prev, b - prev));
    prev = b;
    if (!visit(cps)) return;
  }
}
}  // namespace

std::size_t graphemeCount(std::u32string_view s) {
  std::size_t count = 0;
  forEachBoundary(s, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::u32string firstGraphemes(std::u32string_view s, std::size_t n) {
  if (n == 0) return {};
  std::size_t end = 0, seen = 0;
  forEachBoundary(s, [&](std::size_t offset) {
    end = offset;
    // Stops the walk at the n-th boundary; text with fewer clusters leaves end at its last one, so
    // all of it is returned.
    return ++seen < n;
  });
  return std::u32string(s.substr(0, end));
}

bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool isDirectionControl(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace quillory::text
