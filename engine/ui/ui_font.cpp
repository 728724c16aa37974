#include "engine/ui/ui_font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/log.h"

namespace ui {
namespace {

constexpr uint32_t kTableSize = 0x500;  // through the Cyrillic block
constexpr int kAtlasWidth = 1024;
constexpr int kGlyphRows = 768;
constexpr int kCircleSize = 128;
// 768 glyph rows, two free rows, the 128 rows of the mask and two more free rows: 900 in all.
constexpr int kAtlasHeight = kGlyphRows + kCircleSize + 4;

struct Range {
  uint32_t first, count;
};
// First code point and count. The Cyrillic range ends at 0x4FF, the last slot of the table; the
// ranges after it go to extra_.
constexpr Range kRanges[] = {
    {32, 95}, {160, 96}, {0x400, 0x100}, {0x2010, 0x18}, {0x2030, 0x10}, {0x20AC, 1}, {0x2116, 1}, {0x2190, 4},
};

}  // namespace

uint32_t DecodeUtf8(std::string_view s, size_t& i) {
  // Needs i < s.size(). At least one byte is consumed, so loops over a text come to an end even on
  // malformed input.
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte. For D0 96, extra is 1: D0 & 1F = 10 hex, shifted by
  // six is 400, and 16 from the second byte gives U+0416.
  uint32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The byte that does not fit is not consumed; the next call reads it as the start of a
    // character.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int Utf8Length(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    DecodeUtf8(s, i);
    ++n;
  }
  return n;
}

size_t Utf8Offset(std::string_view s, int index) {
  size_t i = 0;
  // Stops at the end of the text, so a too large index gives s.size(); zero or a negative one
  // gives 0.
  for (int n = 0; n < index && i < s.size(); ++n) DecodeUtf8(s, i);
  return i;
}

UiFont& UiFont::Get() {
  static UiFont font;
  return font;
}

UiFont::UiFont() {
  table_.resize(kTableSize);
  // Set before the file is read, so text can be measured without a font: 48 * 0.55 = 26.4 bake
  // pixels for every character.
  fallback_.advance = kBakeSize * 0.55f;
  atlas_.width = kAtlasWidth;
  atlas_.height = kAtlasHeight;
  atlas_.format = render::PixelFormat::R8;
  atlas_.repeat = false;
  atlas_.mipmaps = false;
  atlas_.pixels.assign(static_cast<size_t>(kAtlasWidth) * kAtlasHeight, 0);

  // The white block and the circle mask sit below the glyph rows.
  const int shapesY = kGlyphRows + 2;
  for (int y = 0; y < kCircleSize; ++y)
    for (int x = 0; x < kCircleSize; ++x) {
      const float dx = x + 0.5f - kCircleSize * 0.5f, dy = y + 0.5f - kCircleSize * 0.5f;
      // Coverage falls from 1 to 0 over one pixel around the radius of 64: a pixel centre 63.5
      // away is full, 64 is half, 64.5 is empty.
      const float cover = std::clamp(kCircleSize * 0.5f - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
      atlas_.pixels[static_cast<size_t>(shapesY + y) * kAtlasWidth + x] = static_cast<uint8_t>(cover * 255);
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      atlas_.pixels[static_cast<size_t>(shapesY + y) * kAtlasWidth + kCircleSize + 4 + x] = 255;
  // The block covers columns 132 to 139 and this is column 136, its middle, so filtered sampling
  // reads no darker neighbours.
  whiteU_ = (kCircleSize + 8.0f) / kAtlasWidth;
  whiteV_ = (shapesY + 4.0f) / kAtlasHeight;
  circle_[0] = 0;
  circle_[1] = static_cast<float>(shapesY) / kAtlasHeight;
  circle_[2] = static_cast<float>(kCircleSize) / kAtlasWidth;
  circle_[3] = static_cast<float>(shapesY + kCircleSize) / kAtlasHeight;

  std::ifstream in(SPOOKER_UI_FONT_FILE, std::ios::binary);
  std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  // The empty check comes first because stb_truetype reads straight from the buffer. Returning
  // here leaves loaded_ false, but the white block and mask are in place and shapes still draw.
  if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
    Log::Warning(std::string("UI: cannot read the font ") + SPOOKER_UI_FONT_FILE + "; text is not drawn");
    return;
  }
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
  const float scale = stbtt_ScaleForPixelHeight(&info, kBakeSize);
  ascent_ = asc * scale;
  lineHeight_ = (asc - desc + gap) * scale;

  stbtt_pack_context pack;
  // The packer is told of the glyph rows alone, which keeps it off the shapes below them.
  if (!stbtt_PackBegin(&pack, atlas_.pixels.data(), kAtlasWidth, kGlyphRows, kAtlasWidth, 1, nullptr)) return;
  std::vector<stbtt_pack_range> ranges;
  std::vector<std::vector<stbtt_packedchar>> chars;
  for (const Range& r : kRanges) chars.emplace_back(r.count);
  for (size_t k = 0; k < std::size(kRanges); ++k) {
    stbtt_pack_range pr{};
    pr.font_size = kBakeSize;
    pr.first_unicode_codepoint_in_range = static_cast<int>(kRanges[k].first);
    pr.num_chars = static_cast<int>(kRanges[k].count);
    pr.chardata_for_range = chars[k].data();
    ranges.push_back(pr);
  }
  const bool packed = stbtt_PackFontRanges(&pack, ttf.data(), 0, ranges.data(), static_cast<int>(ranges.size())) != 0;
  stbtt_PackEnd(&pack);
  if (!packed) Log::Warning("UI: the font atlas is too small; some characters show as '?'");

  for (size_t k = 0; k < std::size(kRanges); ++k)
    for (uint32_t j = 0; j < kRanges[k].count; ++j) {
      const stbtt_packedchar& pc = chars[k][j];
      const uint32_t cp = kRanges[k].first + j;
      // Index 0 means the font lacks the character. Skipping it leaves advance 0 in the table or
      // no entry in extra_, and Glyph takes either as a call for the fallback.
      if (stbtt_FindGlyphIndex(&info, static_cast<int>(cp)) == 0) continue;
      GlyphInfo g;
      g.x0 = pc.xoff;
      g.x1 = pc.xoff2;
      // stb_truetype's offsets grow downwards; negating and swapping them gives y up. Offsets -35
      // to 0 become 0 to 35.
      g.y0 = -pc.yoff2;
      g.y1 = -pc.yoff;
      g.u0 = static_cast<float>(pc.x0) / kAtlasWidth;
      g.u1 = static_cast<float>(pc.x1) / kAtlasWidth;
      g.v0 = static_cast<float>(pc.y1) / kAtlasHeight;  // bottom of the glyph
      g.v1 = static_cast<float>(pc.y0) / kAtlasHeight;
      g.advance = pc.xadvance;
      g.drawable = pc.x1 > pc.x0;
      if (cp < kTableSize) table_[cp] = g;
      else extra_.emplace_back(cp, g);
    }
  // Glyph searches this list with lower_bound, which needs the order.
  std::sort(extra_.begin(), extra_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (table_['?'].advance > 0) fallback_ = table_['?'];
  loaded_ = true;
}

void UiFont::CircleUV(float& u0, float& v0, float& u1, float& v1) const {
  u0 = circle_[0];
  v0 = circle_[1];
  u1 = circle_[2];
  v1 = circle_[3];
}

const GlyphInfo& UiFont::Glyph(uint32_t cp) const {
  if (cp < kTableSize) {
    const GlyphInfo& g = table_[cp];
    return g.advance > 0 ? g : fallback_;
  }
  auto it = std::lower_bound(extra_.begin(), extra_.end(), cp, [](const auto& e, uint32_t c) { return e.first < c; });
  return it != extra_.end() && it->first == cp ? it->second : fallback_;
}

float UiFont::Width(std::string_view text) const {
  float w = 0;
  for (size_t i = 0; i < text.size();) w += Glyph(DecodeUtf8(text, i)).advance;
  return w;
}

void UiFont::BreakLines(std::string_view text, float maxWidth, std::vector<TextLine>& out) const {
  // With characters 10 wide and maxWidth 50, "ab cd ef" breaks at the e: the line ends at the
  // second space with width 50, and "ef" starts the next with width 20.
  size_t lineStart = 0;
  float width = 0;
  size_t lastSpace = std::string_view::npos;  // byte of the last space on the line
  float widthAtSpace = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    const uint32_t cp = DecodeUtf8(text, i);
    if (cp == '\n') {
      out.push_back({lineStart, at, width});
      lineStart = i;
      width = 0;
      lastSpace = std::string_view::npos;
      continue;
    }
    const float advance = Glyph(cp).advance;
    if (cp == ' ') {
      lastSpace = at;
      widthAtSpace = width;
    }
    // A space may hang over the edge, as the break drops it. Requiring at > lineStart puts at
    // least one character on a line, however narrow the box.
    if (maxWidth > 0 && width + advance > maxWidth && cp != ' ' && at > lineStart) {
      if (lastSpace != std::string_view::npos) {
        out.push_back({lineStart, lastSpace, widthAtSpace});
        lineStart = lastSpace + 1;
        // The part of the word already passed moves to the new line, so it is measured again.
        width = Width(text.substr(lineStart, at - lineStart));
      } else {
        // One word wider than the box breaks where it must.
        out.push_back({lineStart, at, width});
        lineStart = at;
        width = 0;
      }
      lastSpace = std::string_view::npos;
    }
    width += advance;
  }
  // Added without a condition: empty text gives one empty line, and so does the end of a text
  // after a final newline.
  out.push_back({lineStart, text.size(), width});
}

}  // namespace ui
