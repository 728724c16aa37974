/*
 * Rebuilds a byte string one character at a time, either for a log line or for a size limit in
 * bytes. Both functions keep printable ASCII and ask PrintableSequence whether a longer character
 * starts at the current byte. If not, they replace that single byte and go on with the next, so
 * one bad byte cannot swallow the good text after it.
 */
#include "engine/interface/log_text.h"

#include <algorithm>
#include <cstdint>

namespace {

// Length of the well-formed UTF-8 sequence at `i` that is not a control character, or
// 0 when there is none.
size_t PrintableSequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 0;
  if ((c & 0xe0) == 0xc0) n = 2, cp = c & 0x1f;
  else if ((c & 0xf0) == 0xe0) n = 3, cp = c & 0x0f;
  else if ((c & 0xf8) == 0xf0) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Smallest code point for each length, indexed by `n`. The bytes c0 af decode to 0x2f, below
  // 0x80, so this overlong form is refused.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0) return 0;
  return n;
}

}  // namespace

std::string EscapeForLog(std::string_view text, size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(text.size(), limit) + 8);
  size_t i = 0;
  // `limit` is tested only between characters, so one that starts before it is kept whole.
  while (i < text.size() && i < limit) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too, as \x5c, so a literal "\x41" in the input cannot pass for an
    // escape.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t n = PrintableSequence(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

std::string FitText(std::string_view text, size_t maxBytes) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    std::string_view piece = "?";
    if (c >= 0x20 && c < 0x7f) {
      piece = text.substr(i, 1);
    } else if (const size_t k = PrintableSequence(text, i); k > 0) {
      n = k;
      piece = text.substr(i, k);
    }
    // Stops rather than splitting a character or skipping ahead to a shorter one.
    if (out.size() + piece.size() > maxBytes) break;
    out.append(piece);
    i += n;
  }
  return out;
}
