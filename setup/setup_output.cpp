// The setup script's output split into lines as a terminal would show them,
// and kept in a log file of its own.
#include "setup/setup_output.h"

#include "core/unicode_text.h"

namespace quillory {

namespace {

// `bytes` without a last character whose bytes have not all come yet.
std::string_view withoutIncompleteEnd(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? bytes.substr(0, size - back) : bytes;
  }
  return bytes;
}

}  // namespace

std::string shownLine(std::string_view raw) {
  std::u32string cps = text::decode(raw);
  std::erase_if(cps, [](char32_t c) { return c != U'\t' && text::isControl(c); });
  return text::encode(cps);
}

void SetupOutput::begin(const std::filesystem::path& file) {
  lines_.clear();
  finished_ = 0;
  current_.clear();
  cut_ = false;
  carriageReturn_ = false;
  escape_ = Escape::none;
  file_.reset();
  fileName_ = file;
  written_ = 0;
  std::string error;
  file_ = files_.startFresh(file, error);
  if (!file_) log_.log("setup output: cannot write " + file.string() + " (" + error + "); it is not kept this run");
}

void SetupOutput::append(std::string_view bytes) {
  for (char c : bytes) byte(static_cast<unsigned char>(c));
}

void SetupOutput::finishLine() {
  if (!current_.empty()) endLine();
  carriageReturn_ = false;
  escape_ = Escape::none;
}

std::string SetupOutput::partial() const {
  std::string shown = shownLine(withoutIncompleteEnd(current_));
  if (cut_) shown += "…";
  return shown;
}

void SetupOutput::byte(unsigned char c) {
  // Escape sequences (ECMA-48): CSI … final, ESC intermediates final, and the
  // strings (OSC, DCS, …) up to BEL or ESC \. A control byte that cannot belong
  // to one ends it and counts on its own: a broken sequence never swallows lines.
  switch (escape_) {
    case Escape::none: break;
    case Escape::start:
      if (c == '[') {
        escape_ = Escape::csi;
      } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
        escape_ = Escape::string;
      } else if (c >= 0x20 && c <= 0x2F) {
        escape_ = Escape::intermediate;
      } else if (c == 0x1B) {
        escape_ = Escape::start;
      } else {
        escape_ = Escape::none;
        if (c < 0x20 || c >= 0x7F) break;  // not a final byte: taken as itself
      }
      return;
    case Escape::intermediate:
      if (c >= 0x20 && c <= 0x2F) return;
      escape_ = Escape::none;
      if (c >= 0x30 && c <= 0x7E) return;
      break;
    case Escape::csi:
      if (c >= 0x20 && c <= 0x3F) return;
      escape_ = Escape::none;
      if (c >= 0x40 && c <= 0x7E) return;
      break;
    case Escape::string:
      if (c == 0x07) {
        escape_ = Escape::none;
        return;
      }
      if (c == 0x1B) {
        escape_ = Escape::stringEscape;
        return;
      }
      if (c != '\n') return;
      escape_ = Escape::none;
      break;
    case Escape::stringEscape:
      if (c == '\n') {
        escape_ = Escape::none;
        break;
      }
      escape_ = c == '\\' ? Escape::none : Escape::string;
      return;
  }

  if (c == '\n') {
    endLine();
    carriageReturn_ = false;
    return;
  }
  if (c == '\r') {  // "\r\n" ends the line; anything else after it starts the line over
    carriageReturn_ = true;
    return;
  }
  if (carriageReturn_) {
    carriageReturn_ = false;
    current_.clear();
    cut_ = false;
  }
  if (c == 0x1B) {
    escape_ = Escape::start;
    return;
  }
  if (c == '\b') {  // a spinner's backspace takes the last character back
    while (!current_.empty() && (static_cast<unsigned char>(current_.back()) & 0xC0) == 0x80) current_.pop_back();
    if (!current_.empty()) current_.pop_back();
    return;
  }
  if ((c < 0x20 && c != '\t') || c == 0x7F) return;
  if (current_.size() < kLineBytes) {
    current_.push_back(static_cast<char>(c));
  } else {
    cut_ = true;
  }
}

void SetupOutput::endLine() {
  std::string line = shownLine(cut_ ? withoutIncompleteEnd(current_) : std::string_view(current_));
  if (cut_) line += "…";
  current_.clear();
  cut_ = false;
  write(line + "\n");
  lines_.push_back(std::move(line));
  if (lines_.size() > kLines) lines_.pop_front();
  ++finished_;
}

void SetupOutput::write(std::string_view text) {
  if (!file_) return;
  std::string error;
  if (written_ + text.size() > kFileBytes) {
    file_->append("[the rest of this run's output is not kept: " + fileName_.filename().string() + " reached " +
                      std::to_string(kFileBytes / 1024) + " KiB]\n",
                  error);
    file_.reset();
    return;
  }
  if (!file_->append(text, error)) {
    // Once: setup goes on, only the file stops.
    log_.log("setup output: cannot write " + fileName_.string() + " (" + error +
             "); the rest of this run's output is not kept");
    file_.reset();
    return;
  }
  written_ += text.size();
}

}  // namespace quillory
