#include "online/network_vocabulary.h"

namespace wire {

const std::string* RoomText(const PropertyTable& table, std::string_view key) {
  const PropertyValue* v = FindProperty(table, key);
  return v ? std::get_if<std::string>(v) : nullptr;
}

std::string RoomNameFromTyped(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    const auto c = static_cast<unsigned char>(typed[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      continue;
    }
    // Two-byte Cyrillic capitals: U+0410..U+042F (А..Я) and U+0400..U+040F (Ѐ..Џ, Ё).
    if ((c == 0xD0) && i + 1 < typed.size()) {
      const auto d = static_cast<unsigned char>(typed[i + 1]);
      if (d >= 0x90 && d <= 0x9F) {  // А..П -> а..п: same lead byte, +0x20
        out += static_cast<char>(0xD0);
        out += static_cast<char>(d + 0x20);
        ++i;
        continue;
      }
      if (d >= 0xA0 && d <= 0xAF) {  // Р..Я -> р..я: lead byte 0xD1, -0x20
        out += static_cast<char>(0xD1);
        out += static_cast<char>(d - 0x20);
        ++i;
        continue;
      }
      if (d >= 0x80 && d <= 0x8F) {  // Ѐ..Џ -> ѐ..џ: U+0450..U+045F
        out += static_cast<char>(0xD1);
        out += static_cast<char>(d + 0x10);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace wire
