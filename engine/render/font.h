#pragma once
// The label font: one atlas of DejaVu Sans (Latin, Latin-1 and Cyrillic), baked once,
// and the layout of a TextMesh's text into quads.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/render/backend.h"

namespace render {

struct GlyphQuad {
  float x0, y0, x1, y1;  // in line heights, y up, origin at the first line's baseline
  float u0, v0, u1, v1;
};

class Font {
 public:
  // Null (with one log line) when the font file cannot be read.
  static std::unique_ptr<Font> Load(const char* path);

  const TextureData& atlas() const { return atlas_; }

  // Lays out UTF-8 `text`; characters the atlas lacks show as '?'. Appends to `out` and
  // returns the block's size in line heights (width, height).
  Vec2 Layout(std::string_view text, float lineSpacing, TextAlignment alignment, std::vector<GlyphQuad>& out) const;

 private:
  struct Glyph {
    uint32_t codepoint = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // offsets from the pen, pixels, y down
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float advance = 0;
  };
  struct LineSpan {
    size_t begin, end;  // quads of the line
    float width;        // pixels
  };
  const Glyph* Find(uint32_t codepoint) const;
  TextureData atlas_;
  mutable std::vector<LineSpan> lineWidths_;  // Layout's scratch
  std::vector<Glyph> glyphs_;                 // sorted by codepoint
  float lineHeight_ = 1;                      // pixels
  float ascent_ = 1;
};

// DejaVu Sans as Debian installs it (fonts-dejavu-core).
const char* DefaultFontFile();

// Decodes one UTF-8 sequence at `i`, moving `i` past it; malformed bytes give U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i);

}  // namespace render
