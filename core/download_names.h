#pragma once
// Safe names for downloaded files and the " (n)" numbering.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quillory {

inline constexpr std::string_view kDownloadFallbackName = "Quillory download";

std::string safeFileName(std::string_view name, int maxLength = 120);

struct NameParts {
  std::string stem;
  std::string extension;  // empty when the name has none
};
// Extension: the text after the last ".", when that dot is neither first nor last.
NameParts splitName(std::string_view name);
// Candidate n (n >= 2): "stem (n).ext" or "stem (n)"; n == 1 gives the name itself.
std::string numberedName(const NameParts& parts, int n);
inline constexpr int kMaxDownloadCandidates = 10000;
// The first candidate in `folder` for which `taken` answers false; an empty path
// when the first kMaxDownloadCandidates candidates are all taken.
std::filesystem::path chooseDownloadDestination(const std::filesystem::path& folder, std::string_view safeName,
                                                const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace quillory
