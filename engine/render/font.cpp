/*
 * Turns a TrueType file into a one-channel glyph atlas and a table of glyph metrics, then lays out
 * UTF-8 text as textured quads. Load does the costly work once: it packs the character ranges and
 * sorts the table that Find searches. Layout decodes the text with NextCodepoint, looks up each
 * glyph and appends its quad, in units where one line height is 1. It uses lineWidths_ as scratch
 * space even though it is const, so one Font must not lay out text on two threads at once.
 */
#include "engine/render/font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/log.h"

namespace render {

namespace {

constexpr int kAtlasSize = 1024;
// Sets the sharpness, not the size, of the text, since Layout divides by the line height. Larger
// glyphs need more room in the atlas.
constexpr float kPixelHeight = 48;

struct CodeRange {
  int first;
  int count;
};
// Printable ASCII, Latin-1 (Spanish), Cyrillic (Russian).
constexpr CodeRange kRanges[] = {{32, 95}, {160, 96}, {0x400, 0x100}};

}  // namespace

#ifndef SPOOKER_FONT_FILE
#define SPOOKER_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

const char* DefaultFontFile() { return SPOOKER_FONT_FILE; }

// Decodes the character at `i` and moves `i` past it; `i` must be below s.size(). Malformed input
// gives 0xfffd but still advances by at least one byte, so a loop over the text always ends.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  int extra = 0;
  uint32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xe0) == 0xc0) {
    extra = 1;
    cp = b0 & 0x1f;
  } else if ((b0 & 0xf0) == 0xe0) {
    extra = 2;
    cp = b0 & 0x0f;
  } else if ((b0 & 0xf8) == 0xf0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    // A stray continuation byte or an invalid lead byte: skip just this one and try again at the
    // next.
    ++i;
    return 0xfffd;
  }
  if (i + static_cast<size_t>(extra) >= s.size()) {  // cut short at the end
    i = s.size();
    return 0xfffd;
  }
  for (int k = 1; k <= extra; ++k) {
    const uint8_t b = byte(i + static_cast<size_t>(k));
    if ((b & 0xc0) != 0x80) {
      // The offending byte is not consumed, as it may start a character itself: C3 41 gives 0xfffd
      // and then 'A'.
      i += static_cast<size_t>(k);
      return 0xfffd;
    }
    // Each continuation byte adds six bits. For C3 A9, 0x03 shifted by 6 is 0xC0, and adding 0x29
    // gives 0xE9, é.
    cp = (cp << 6) | (b & 0x3f);
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

// Returns null, after a warning, if the file is missing, empty or not a usable font, so callers
// must check.
std::unique_ptr<Font> Font::Load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
    Log::Warning(std::string("RENDER: cannot read the label font ") + path + "; text labels are not drawn");
    return nullptr;
  }

  auto font = std::unique_ptr<Font>(new Font());
  TextureData& atlas = font->atlas_;
  atlas.width = atlas.height = kAtlasSize;
  atlas.format = PixelFormat::R8;
  atlas.repeat = false;
  atlas.mipmaps = true;
  atlas.pixels.assign(static_cast<size_t>(kAtlasSize * kAtlasSize), 0);

  std::vector<std::vector<stbtt_packedchar>> packed;
  std::vector<stbtt_pack_range> ranges;
  // The new entries are zeroed, and the glyph loop below relies on that to recognise characters
  // that never got packed.
  for (const CodeRange& r : kRanges) packed.emplace_back(static_cast<size_t>(r.count));
  for (size_t i = 0; i < std::size(kRanges); ++i) {
    stbtt_pack_range pr{};
    pr.font_size = kPixelHeight;
    pr.first_unicode_codepoint_in_range = kRanges[i].first;
    pr.num_chars = kRanges[i].count;
    // A raw pointer into `packed`, which must therefore stay unchanged until the packing is done.
    pr.chardata_for_range = packed[i].data();
    ranges.push_back(pr);
  }
  stbtt_pack_context ctx;
  // Stride 0 means tightly packed rows. The 2 texels of padding keep filtering from bleeding one
  // glyph into its neighbour.
  stbtt_PackBegin(&ctx, atlas.pixels.data(), kAtlasSize, kAtlasSize, 0, 2, nullptr);
  stbtt_PackSetOversampling(&ctx, 1, 1);
  const int ok = stbtt_PackFontRanges(&ctx, ttf.data(), 0, ranges.data(), static_cast<int>(ranges.size()));
  stbtt_PackEnd(&ctx);
  if (!ok) Log::Warning("RENDER: the label font did not fit its atlas; some characters show as '?'");

  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  const float scale = stbtt_ScaleForPixelHeight(&info, kPixelHeight);
  // descent is negative below the baseline, so subtracting it adds to the height.
  font->lineHeight_ = static_cast<float>(ascent - descent + lineGap) * scale;
  font->ascent_ = static_cast<float>(ascent) * scale;

  const float inv = 1.0f / kAtlasSize;
  for (size_t i = 0; i < std::size(kRanges); ++i) {
    for (int k = 0; k < kRanges[i].count; ++k) {
      const stbtt_packedchar& p = packed[i][static_cast<size_t>(k)];
      const uint32_t cp = static_cast<uint32_t>(kRanges[i].first + k);
      // A character the font lacks packs as an empty box; the advance tells them apart
      // from a space.
      if (p.x1 == p.x0 && p.xadvance == 0) continue;
      Glyph g;
      g.codepoint = cp;
      g.x0 = p.xoff;
      g.y0 = p.yoff;
      g.x1 = p.xoff2;
      g.y1 = p.yoff2;
      g.u0 = p.x0 * inv;
      g.v0 = p.y0 * inv;
      g.u1 = p.x1 * inv;
      g.v1 = p.y1 * inv;
      g.advance = p.xadvance;
      font->glyphs_.push_back(g);
    }
  }
  // Find's binary search depends on this order.
  std::sort(font->glyphs_.begin(), font->glyphs_.end(),
            [](const Glyph& a, const Glyph& b) { return a.codepoint < b.codepoint; });
  return font;
}

// Null if the font has no such glyph. The pointer leads into glyphs_, so it lasts only as long as
// the Font.
const Font::Glyph* Font::Find(uint32_t codepoint) const {
  auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), codepoint,
                             [](const Glyph& g, uint32_t cp) { return g.codepoint < cp; });
  return it != glyphs_.end() && it->codepoint == codepoint ? &*it : nullptr;
}

// Appends to `out`, leaving earlier quads alone, and returns the block's width and height in line
// heights. Empty text still counts as one line: width 0, height 1.
Vec2 Font::Layout(std::string_view text, float lineSpacing, TextAlignment alignment,
                  std::vector<GlyphQuad>& out) const {
  const float inv = 1.0f / lineHeight_;
  const Glyph* fallback = Find('?');
  float width = 0;
  int lines = 0;
  size_t lineStart = out.size();
  float pen = 0;

  // Alignment needs the block's width, so lines are shifted once all are known.
  auto finishLine = [&]() {
    width = std::max(width, pen);
    // Indices rather than pointers, since `out` may reallocate as it grows.
    lineWidths_.push_back({lineStart, out.size(), pen});
    ++lines;
    pen = 0;
    lineStart = out.size();
  };

  lineWidths_.clear();
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = NextCodepoint(text, i);
    if (cp == '\n') {
      finishLine();
      continue;
    }
    // Dropped so that a CR LF pair makes a single line break.
    if (cp == '\r') continue;
    const Glyph* g = Find(cp);
    if (!g) g = fallback;
    if (!g) continue;
    // y grows upwards here, with the top of the first line at 0, while the packed glyph offsets
    // grow downwards. That is why y is subtracted below and v0 and v1 trade places.
    const float baseline = -(static_cast<float>(lines) * lineSpacing * lineHeight_) - ascent_;
    // A space has no box: it gets no quad but still moves the pen.
    if (g->x1 > g->x0) {
      out.push_back(GlyphQuad{(pen + g->x0) * inv, (baseline - g->y1) * inv, (pen + g->x1) * inv,
                              (baseline - g->y0) * inv, g->u0, g->v1, g->u1, g->v0});
    }
    pen += g->advance;
  }
  // The last line has no newline to close it. Text that ends in one gets an extra empty line,
  // which counts towards the height.
  finishLine();

  const float widthUnits = width * inv;
  for (const LineSpan& l : lineWidths_) {
    const float w = l.width * inv;
    // With a block 10 wide, a line of 6 shifts by 2 when centred and by 4 when right-aligned.
    const float shift = alignment == TextAlignment::Left     ? 0.0f
                        : alignment == TextAlignment::Center ? (widthUnits - w) * 0.5f
                                                             : widthUnits - w;
    for (size_t q = l.begin; q < l.end; ++q) {
      out[q].x0 += shift;
      out[q].x1 += shift;
    }
  }
  // Spacing applies between lines only: three lines at 1.5 give 2 * 1.5 + 1 = 4.
  const float height = (static_cast<float>(lines - 1) * lineSpacing + 1.0f);
  return {widthUnits, height};
}

}  // namespace render
