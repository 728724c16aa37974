#pragma once
// The UI's font: DejaVu Sans (Latin, Latin-1, Cyrillic and common punctuation) baked
// once into an 8-bit coverage atlas that also holds a white block and a circle mask,
// so rectangles, rounded corners, discs and text all draw from one texture. Without
// the font file text is measured with a fixed advance and not drawn.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/render/backend.h"

namespace ui {

struct GlyphInfo {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // from the pen on the baseline, bake pixels, y up
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float advance = 0;
  bool drawable = false;
};

struct TextLine {
  size_t begin = 0, end = 0;  // bytes of the text
  float width = 0;            // bake pixels
};

class UiFont {
 public:
  // The one font, loaded at first use.
  static UiFont& Get();

  bool loaded() const { return loaded_; }
  const render::TextureData& atlas() const { return atlas_; }
  // Atlas coordinates of the middle of the white block, and of the circle mask.
  float whiteU() const { return whiteU_; }
  float whiteV() const { return whiteV_; }
  void CircleUV(float& u0, float& v0, float& u1, float& v1) const;

  float bakeSize() const { return kBakeSize; }
  float ascent() const { return ascent_; }  // bake pixels above the baseline
  float lineHeight() const { return lineHeight_; }
  const GlyphInfo& Glyph(uint32_t codepoint) const;

  // Breaks UTF-8 text into lines at newlines and, when `maxWidth` > 0 (bake pixels), at
  // spaces before a word would run past it. Appends to `out`.
  void BreakLines(std::string_view text, float maxWidth, std::vector<TextLine>& out) const;
  float Width(std::string_view text) const;

  static constexpr float kBakeSize = 48;

 private:
  UiFont();
  bool loaded_ = false;
  render::TextureData atlas_;
  std::vector<GlyphInfo> table_;                       // indexed by codepoint below kTableSize
  std::vector<std::pair<uint32_t, GlyphInfo>> extra_;  // punctuation beyond it, sorted
  GlyphInfo fallback_;
  float ascent_ = 38, lineHeight_ = 56;
  float whiteU_ = 0, whiteV_ = 0;
  float circle_[4] = {};
};

// Decodes one UTF-8 sequence at `i`, moving `i` past it; malformed bytes give U+FFFD.
uint32_t DecodeUtf8(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, uint32_t codepoint);
// Characters (code points) in `s`, and the byte offset of character `index`.
int Utf8Length(std::string_view s);
size_t Utf8Offset(std::string_view s, int index);

}  // namespace ui
