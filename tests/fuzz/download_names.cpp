// A suggested download name is page-controlled: whatever it is, the file lands
// inside the Downloads folder under a short, visible, numberable name.
#include <string>

#include "core/download_names.h"
#include "core/unicode_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quillory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Every caller uses 120; other limits must hold the same promises.
  const int maxLength = (data[0] & 1) ? 120 : static_cast<int>(data[1]) - 5;
  const std::size_t takenCount = data[0] >> 1;
  const std::string_view suggested = fuzz::asText(data + 2, size - 2);

  const std::string name = safeFileName(suggested, maxLength);
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(name.front() != '.');
  FUZZ_CHECK(text::isValidUtf8(name));
  FUZZ_CHECK(name.size() <= 240);
  for (char32_t c : text::decode(name)) {
    FUZZ_CHECK(c > 0x1F && !(c >= 0x7F && c <= 0x9F));
    FUZZ_CHECK(c != 0x200E && c != 0x200F && !(c >= 0x202A && c <= 0x202E) && !(c >= 0x2066 && c <= 0x2069));
  }
  if (maxLength == 120) FUZZ_CHECK(text::graphemeCount(text::decode(name)) <= 120);
  // A cut name keeps a stem: it never turns into a bare extension or a hidden file.
  const NameParts parts = splitName(name);
  FUZZ_CHECK(!parts.stem.empty());
  // The last candidate still fits a Linux file name.
  FUZZ_CHECK(numberedName(parts, kMaxDownloadCandidates).size() <= 255);

  // Numbering never leaves the folder and takes the first free candidate.
  const std::filesystem::path folder = "/home/u/Downloads";
  std::size_t asked = 0;
  const auto chosen = chooseDownloadDestination(folder, name, [&](const std::filesystem::path& p) {
    FUZZ_CHECK(p.parent_path() == folder);
    return ++asked <= takenCount;
  });
  FUZZ_CHECK(chosen.parent_path() == folder);
  FUZZ_CHECK(chosen.filename().string() == numberedName(parts, static_cast<int>(takenCount) + 1));
  return 0;
}
