#pragma once
// Invariant checks shared by the fuzz targets. A failed check prints what broke
// and aborts, so libFuzzer (or the replay driver) keeps the input that did it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillory::fuzz {

[[noreturn]] void fail(const char* condition, const char* file, int line);

// The bytes of one input as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quillory::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::quillory::fuzz::fail(#condition, __FILE__, __LINE__))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
