#pragma once
// Small Unicode helpers shared by the core's text rules (ICU underneath).
#include <string>
#include <string_view>

#include <unicode/umachine.h>

namespace quillory::text {

// The code point at byte offset `i` (which moves past it); negative when ill-formed.
UChar32 nextCodePoint(std::string_view bytes, std::size_t& i);
// Arbitrary bytes to code points; invalid UTF-8 becomes U+FFFD, never an error.
std::u32string decode(std::string_view bytes);
std::string encode(std::u32string_view cps);
// True when `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

bool isSpaceSeparator(char32_t c);  // general category Zs
bool isBlank(char32_t c);           // tab or Zs
bool isWhiteOrNewline(char32_t c);  // category Z, U+0009-U+000D, U+0085
bool isAlnumOrMark(char32_t c);     // categories L, M, N
bool isNumeric(char32_t c);         // categories Nd, Nl, No
bool isControl(char32_t c);         // C0, DEL and C1
// The marks and embeddings that turn the order text is shown in: LRM, RLM,
// LRE…RLO and LRI…PDI.
bool isDirectionControl(char32_t c);

template <class Pred>
std::u32string_view trim(std::u32string_view s, Pred pred) {
  while (!s.empty() && pred(s.front())) s.remove_prefix(1);
  while (!s.empty() && pred(s.back())) s.remove_suffix(1);
  return s;
}

// Number of extended grapheme clusters, and the first `n` of them.
std::size_t graphemeCount(std::u32string_view s);
std::u32string firstGraphemes(std::u32string_view s, std::size_t n);

}  // namespace quillory::text
