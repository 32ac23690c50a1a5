#include <gtest/gtest.h>

#include <set>

#include "core/download_names.h"
#include "core/unicode_text.h"

namespace quillory {
namespace {

std::size_t chars(const std::string& s) { return text::graphemeCount(text::decode(s)); }

TEST(SafeFileName, Table) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../.ssh/authorized_keys", "authorized_keys"},
      {"Quillory.ics", "Quillory.ics"},
      {"", "Quillory download"},
      {"..", "Quillory download"},
      {"a/..", "Quillory download"},
      {".", "Quillory download"},
      {"/", "Quillory download"},
      {"///", "Quillory download"},
      {"dir/name.txt/", "name.txt"},
      {"/etc/passwd", "passwd"},
      {"a\u202Egpj.command", "agpj.command"},
      {"x\u2066y\u2069\u200E\u200F.ics", "xy.ics"},
      {"\u202A\u202B\u202C\u202D\u2067\u2068a", "a"},
      {"zero\u200Bwidth.txt", "zero\u200Bwidth.txt"},  // other format characters stay
      {"line\nbreak\t.ics", "linebreak.ics"},
      {"\n\n", "Quillory download"},
      {"nul\0byte.txt"s, "nulbyte.txt"},
      {"del\x7f\u0085\u009f.txt", "del.txt"},
      {"Café notes ✓.pdf", "Café notes ✓.pdf"},
      {"report: final.pdf", "report- final.pdf"},
      {"a:b:c", "a-b-c"},
      {"  .env  ", "env"},
      {"...hidden", "hidden"},
      {"\u2028\u3000 name.txt\u00a0\u2029", "name.txt"},
      {"a\\b.txt", "a\\b.txt"},  // not a separator here
      {"back/../../slash\u202E/evil.exe", "evil.exe"},
      // Direction controls and control characters go before the path is split.
      {"a/\u202E/b", "b"},
      {"a/b\n/", "b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeFileName(in), out) << '"' << in << '"';
}

TEST(SafeFileName, ShorteningKeepsShortExtensions) {
  const auto ics = safeFileName(std::string(300, 'a') + ".ics");
  EXPECT_EQ(chars(ics), 120u);
  EXPECT_TRUE(ics.ends_with(".ics"));

  EXPECT_EQ(safeFileName(std::string(300, 'b')), std::string(120, 'b'));

  // An extension of 20 characters is not kept: the first 120 characters are.
  const std::string longExt = std::string(129, 'c') + "." + std::string(20, 'e');
  EXPECT_EQ(safeFileName(longExt), longExt.substr(0, 120));

  // 16 characters is the longest extension kept.
  const auto ext16 = safeFileName(std::string(200, 'd') + "." + std::string(16, 'x'));
  EXPECT_EQ(ext16, std::string(103, 'd') + "." + std::string(16, 'x'));

  // White space left at the cut goes.
  const auto spaced = safeFileName(std::string(110, 'f') + std::string(20, ' ') + "tail.pdf");
  EXPECT_EQ(spaced, std::string(110, 'f') + ".pdf");

  // Exactly the limit is left alone.
  EXPECT_EQ(safeFileName(std::string(116, 'g') + ".ics"), std::string(116, 'g') + ".ics");
}

TEST(SafeFileName, LengthsAreUserPerceivedCharacters) {
  // "é" as e + combining acute is one character of three bytes.
  std::string decomposed;
  for (int i = 0; i < 150; ++i) decomposed += "e\u0301";
  const auto cut = safeFileName(decomposed + ".txt", 60);
  EXPECT_EQ(chars(cut), 60u);
  EXPECT_TRUE(cut.ends_with(".txt"));
  EXPECT_TRUE(cut.starts_with("e\u0301"));
  // A cut never splits a character: no stray combining mark before the dot.
  EXPECT_NE(cut.find("e\u0301.txt"), std::string::npos);

  // Family emoji (one character, several code points) are counted as one each.
  std::string family;
  for (int i = 0; i < 10; ++i) family += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(safeFileName(family, 12), family);
}

TEST(SafeFileName, StaysWithinTheFileSystemByteLimit) {
  // 120 CJK characters are 360 bytes: too long for a Linux file name.
  const auto cjk = safeFileName(std::string() + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "漢";
    return s;
  }() + ".pdf");
  EXPECT_LE(cjk.size(), 240u);
  EXPECT_TRUE(cjk.ends_with(".pdf"));
  EXPECT_GT(chars(cjk), 60u);

  // One character made of thousands of marks cannot be kept at all.
  std::string piled = "a";
  for (int i = 0; i < 5000; ++i) piled += "\u0301";
  EXPECT_EQ(safeFileName(piled), "Quillory download");
}

TEST(SafeFileName, ACutKeepsAStemAndAVisibleStart) {
  std::string marks = "e";
  for (int i = 0; i < 300; ++i) marks += "\u0301";
  const std::string longTail(200, 'y');
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The only character is too big for the byte limit: the stem goes, the extension stays.
      {marks + ".txt", "Quillory download.txt"},
      {marks + " " + marks + ".tar.gz", "Quillory download.gz"},
      // Leading dots and blanks uncovered by the cut go, however they alternate.
      {". . x" + longTail + ".txt", "x" + longTail.substr(0, 112) + ".txt"},
      {".\u3000. .\u2028x" + longTail, "x" + longTail.substr(0, 114)},
      // A stem of nothing but dots and blanks leaves no stem.
      {"." + std::string(150, ' ') + ". ..txt", "Quillory download.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeFileName(in), out) << '"' << in.substr(0, 40) << '"';
  // A tiny limit cuts the whole stem away.
  EXPECT_EQ(safeFileName("archive.tar.gz", 3), "Quillory download.gz");
}

TEST(SafeFileName, SmallLimitsNeverCrashOrGoEmpty) {
  for (int limit : {-5, 0, 1, 2, 3, 5}) {
    const auto name = safeFileName("archive-with-a-long-name.tar.gz", limit);
    EXPECT_FALSE(name.empty()) << limit;
    EXPECT_NE(name.front(), '.') << limit;
  }
}

TEST(SafeFileName, ResultIsAlwaysAPlainNameInsideTheFolder) {
  const std::vector<std::string> hostile = {std::string(1 << 20, '/'),
                                            std::string(1 << 16, '.'),
                                            "\xff\xfe/..",
                                            "..\xc0\xaf..\xc0\xaf"
                                            "etc",
                                            std::string("\0/\0", 3),
                                            "\xed\xa0\x80.txt",
                                            "a/b/c/" + std::string(100000, 'z') + ".dat"};
  for (const auto& in : hostile) {
    const auto out = safeFileName(in);
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out.find('/'), std::string::npos);
    EXPECT_EQ(out.find('\0'), std::string::npos);
    EXPECT_NE(out.front(), '.');
    EXPECT_TRUE(text::isValidUtf8(out));
    EXPECT_LE(chars(out), 120u);
  }
}

TEST(SplitName, ExtensionRules) {
  struct Case {
    const char* name;
    const char* stem;
    const char* ext;
  };
  for (const auto& c : std::initializer_list<Case>{{"notes.pdf", "notes", "pdf"},
                                                   {"archive.tar.gz", "archive.tar", "gz"},
                                                   {"report", "report", ""},
                                                   {".env", ".env", ""},
                                                   {"trailing.", "trailing.", ""},
                                                   {"a.b", "a", "b"},
                                                   {"", "", ""}}) {
    const auto p = splitName(c.name);
    EXPECT_EQ(p.stem, c.stem) << c.name;
    EXPECT_EQ(p.extension, c.ext) << c.name;
  }
}

TEST(NumberedName, Candidates) {
  EXPECT_EQ(numberedName({"notes", "pdf"}, 1), "notes.pdf");
  EXPECT_EQ(numberedName({"notes", "pdf"}, 3), "notes (3).pdf");
  EXPECT_EQ(numberedName({"report", ""}, 2), "report (2)");
  EXPECT_EQ(numberedName({"archive.tar", "gz"}, 2), "archive.tar (2).gz");
}

TEST(ChooseDownloadDestination, FirstFreeCandidate) {
  const std::filesystem::path dl = "/home/u/Downloads";
  auto takenOf = [](std::set<std::string> names) {
    return [names](const std::filesystem::path& p) { return names.count(p.filename().string()) > 0; };
  };
  EXPECT_EQ(chooseDownloadDestination(dl, "notes.pdf", takenOf({})), dl / "notes.pdf");
  EXPECT_EQ(chooseDownloadDestination(dl, "notes.pdf", takenOf({"notes.pdf", "notes (2).pdf"})), dl / "notes (3).pdf");
  EXPECT_EQ(chooseDownloadDestination(dl, "report", takenOf({"report"})), dl / "report (2)");
  EXPECT_EQ(chooseDownloadDestination(dl, "archive.tar.gz", takenOf({"archive.tar.gz"})), dl / "archive.tar (2).gz");
  // A gap in the numbering is filled: the first free one wins.
  EXPECT_EQ(chooseDownloadDestination(dl, "a.txt", takenOf({"a.txt", "a (3).txt"})), dl / "a (2).txt");
  // Everything taken: no destination rather than an endless search or an overwrite.
  EXPECT_EQ(chooseDownloadDestination(dl, "x", [](const std::filesystem::path&) { return true; }),
            std::filesystem::path());
}

}  // namespace
}  // namespace quillory
