#pragma once
// The 2D batcher: turns the painter's shapes and text into textured triangles in screen
// pixels, all from the UI font's atlas, split into runs by clip rectangle (scroll views
// clip what lies outside them). Keeps its buffers between frames.

#include <vector>

#include "engine/render/backend.h"
#include "engine/ui/ui_font.h"
#include "platform/ui.h"

namespace ui {

class UiBatch final : public UiPainter {
 public:
  struct Run {
    UiRect clip;
    size_t begin = 0;  // first vertex
    size_t count = 0;
  };

  void Clear(float screenWidth, float screenHeight);
  void SetClip(const UiRect& clip);
  const std::vector<render::TextVertex>& vertices() const { return vertices_; }
  const std::vector<Run>& runs() const { return runs_; }

  void FillRect(const UiRect& r, Color c, float cornerRadius = 0) override;
  void StrokeRect(const UiRect& r, Color c, float thickness, float cornerRadius = 0) override;
  void FillCircle(Vec2 center, float radius, Color c) override;
  void Icon(const UiRect& r, IconKind icon, Color c) override;
  void DrawText(const UiRect& r, std::string_view utf8, float pixelSize, TextAnchor anchor, bool wrap,
                float lineSpacing, Color c) override;

  void Line(Vec2 a, Vec2 b, float thickness, Color c);
  void Triangle(Vec2 a, Vec2 b, Vec2 c, Color color);
  // Left edge of character `index` of a one-line text drawn as DrawText would draw it.
  static float CaretX(const UiRect& r, std::string_view utf8, float pixelSize, TextAnchor anchor, int index);

 private:
  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c);
  void Vertex(float x, float y, float u, float v, Color c);
  std::vector<render::TextVertex> vertices_;
  std::vector<Run> runs_;
  std::vector<TextLine> lines_;
  UiRect screen_;
};

}  // namespace ui
