/*
 * Builds one list of textured triangles in screen pixels, y up, from rectangles, circles, lines,
 * icons and text. What is drawn ends in Vertex, which appends to the list and extends the last
 * run, so append order is paint order and SetClip has to come before the shapes it should cut.
 * Clear has to run before anything else, since it creates the first run that the other methods
 * take from the back of the list. Solid shapes sample the middle of the font atlas's white block,
 * so they share one texture with text and split no run.
 */
#include "engine/ui/ui_batch.h"

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// Both helpers rely on the anchors being numbered row by row in threes: value 5 gives column 5 % 3
// = 2 (right) and row 5 / 3 = 1 (middle).
int Column(TextAnchor a) { return static_cast<int>(a) % 3; }  // 0 left, 1 centre, 2 right
int Row(TextAnchor a) { return static_cast<int>(a) / 3; }     // 0 upper, 1 middle, 2 lower

}  // namespace

void UiBatch::Clear(float w, float h) {
  vertices_.clear();
  runs_.clear();
  screen_ = {0, 0, w, h};
  // Keeps runs_ from ever being empty after this point; SetClip and Vertex call back() on it
  // without a check.
  runs_.push_back({screen_, 0, 0});
}

void UiBatch::SetClip(const UiRect& clip) {
  Run& last = runs_.back();
  if (last.clip == clip) return;
  last.count = vertices_.size() - last.begin;
  // A run that holds no vertices yet takes the new clip instead of being left behind empty: two
  // SetClip calls in a row add at most one run.
  if (last.count == 0) {
    last.clip = clip;
    return;
  }
  runs_.push_back({clip, vertices_.size(), 0});
}

void UiBatch::Vertex(float x, float y, float u, float v, Color c) {
  vertices_.push_back({{x, y, 0}, {u, v}, {c.r, c.g, c.b, c.a}});
  // Updated with every vertex, so runs() is right at any moment and no closing call is needed.
  runs_.back().count = vertices_.size() - runs_.back().begin;
}

void UiBatch::Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c) {
  // Empty and inverted rectangles draw nothing. FillRect and StrokeRect lean on this when a
  // rounded shape leaves no room for its middle pieces.
  if (x1 <= x0 || y1 <= y0 || c.a <= 0) return;
  // Two triangles split along the diagonal from (x0, y0) to (x1, y1). As y grows upwards, v0
  // belongs to the bottom edge.
  Vertex(x0, y0, u0, v0, c);
  Vertex(x1, y0, u1, v0, c);
  Vertex(x1, y1, u1, v1, c);
  Vertex(x0, y0, u0, v0, c);
  Vertex(x1, y1, u1, v1, c);
  Vertex(x0, y1, u0, v1, c);
}

void UiBatch::FillRect(const UiRect& r, Color c, float radius) {
  const UiFont& f = UiFont::Get();
  const float wu = f.whiteU(), wv = f.whiteV();
  // A corner cannot exceed half the shorter side: a 100 x 20 rectangle asked for radius 16 gets
  // 10. Then y1 equals y2, and Quad drops the two side strips.
  radius = std::min({radius, r.width * 0.5f, r.height * 0.5f});
  if (radius < 0.5f) {
    Quad(r.x, r.y, r.xMax(), r.yMax(), wu, wv, wu, wv, c);
    return;
  }
  const float x0 = r.x, x1 = r.x + radius, x2 = r.xMax() - radius, x3 = r.xMax();
  const float y0 = r.y, y1 = r.y + radius, y2 = r.yMax() - radius, y3 = r.yMax();
  // The middle column has the full height, the side strips only the part between the corners. The
  // pieces meet without overlapping, so a translucent colour is not blended twice.
  Quad(x1, y0, x2, y3, wu, wv, wu, wv, c);
  Quad(x0, y1, x1, y2, wu, wv, wu, wv, c);
  Quad(x2, y1, x3, y2, wu, wv, wu, wv, c);
  float cu0, cv0, cu1, cv1;
  f.CircleUV(cu0, cv0, cu1, cv1);
  const float mu = (cu0 + cu1) * 0.5f, mv = (cv0 + cv1) * 0.5f;
  // Each corner shows a quarter of the circle mask, its centre at the inner corner.
  Quad(x0, y0, x1, y1, cu0, cv0, mu, mv, c);
  Quad(x2, y0, x3, y1, mu, cv0, cu1, mv, c);
  Quad(x0, y2, x1, y3, cu0, mv, mu, cv1, c);
  Quad(x2, y2, x3, y3, mu, mv, cu1, cv1, c);
}

void UiBatch::StrokeRect(const UiRect& r, Color c, float t, float radius) {
  // Limits the edges to half the shorter side, so opposite ones meet at most and do not cross.
  t = std::min({t, r.width * 0.5f, r.height * 0.5f});
  // Rounded corners are approximated by one straight diagonal each. With radius 10 the edges stop
  // 3 pixels short of the corner, and the lines below join their centre lines.
  const float inset = std::min(radius, std::min(r.width, r.height) * 0.5f) * 0.3f;
  FillRect({r.x + inset, r.y, r.width - 2 * inset, t}, c);
  FillRect({r.x + inset, r.yMax() - t, r.width - 2 * inset, t}, c);
  FillRect({r.x, r.y + inset, t, r.height - 2 * inset}, c);
  FillRect({r.xMax() - t, r.y + inset, t, r.height - 2 * inset}, c);
  if (inset > 0) {
    Line({r.x + t * 0.5f, r.y + inset}, {r.x + inset, r.y + t * 0.5f}, t, c);
    Line({r.xMax() - inset, r.y + t * 0.5f}, {r.xMax() - t * 0.5f, r.y + inset}, t, c);
    Line({r.x + t * 0.5f, r.yMax() - inset}, {r.x + inset, r.yMax() - t * 0.5f}, t, c);
    Line({r.xMax() - inset, r.yMax() - t * 0.5f}, {r.xMax() - t * 0.5f, r.yMax() - inset}, t, c);
  }
}

void UiBatch::FillCircle(Vec2 p, float radius, Color c) {
  float cu0, cv0, cu1, cv1;
  UiFont::Get().CircleUV(cu0, cv0, cu1, cv1);
  Quad(p.x - radius, p.y - radius, p.x + radius, p.y + radius, cu0, cv0, cu1, cv1, c);
}

void UiBatch::Line(Vec2 a, Vec2 b, float thickness, Color c) {
  // n is the line's perpendicular at half the thickness. From (0, 0) to (10, 0) with thickness 2,
  // n is (0, 1) and the corners are (0, -1), (10, -1), (10, 1) and (0, 1); the ends are flat. The
  // sides may slant, so this goes to Vertex directly and not through Quad.
  const Vec2 d = (b - a).normalized();
  const Vec2 n = Vec2{-d.y, d.x} * (thickness * 0.5f);
  const UiFont& f = UiFont::Get();
  const float u = f.whiteU(), v = f.whiteV();
  const Vec2 p0 = a - n, p1 = b - n, p2 = b + n, p3 = a + n;
  Vertex(p0.x, p0.y, u, v, c);
  Vertex(p1.x, p1.y, u, v, c);
  Vertex(p2.x, p2.y, u, v, c);
  Vertex(p0.x, p0.y, u, v, c);
  Vertex(p2.x, p2.y, u, v, c);
  Vertex(p3.x, p3.y, u, v, c);
}

void UiBatch::Triangle(Vec2 a, Vec2 b, Vec2 c, Color color) {
  const UiFont& f = UiFont::Get();
  Vertex(a.x, a.y, f.whiteU(), f.whiteV(), color);
  Vertex(b.x, b.y, f.whiteU(), f.whiteV(), color);
  Vertex(c.x, c.y, f.whiteU(), f.whiteV(), color);
}

void UiBatch::Icon(const UiRect& r, IconKind icon, Color c) {
  // Icons are drawn in a centred square on the shorter side; P maps 0..1 coordinates, y up, into
  // it. In a 40 x 20 rectangle s is 20, with 10 pixels left free on both sides.
  const float s = std::min(r.width, r.height);
  const Vec2 o = r.center() - Vec2{s * 0.5f, s * 0.5f};
  auto P = [&](float x, float y) { return o + Vec2{x * s, y * s}; };
  // At least one pixel, or strokes in icons under 10 pixels would get too thin to see.
  const float t = std::max(1.0f, s * 0.1f);
  switch (icon) {
    case IconKind::None: break;
    case IconKind::Cross:
      Line(P(0.2f, 0.2f), P(0.8f, 0.8f), t, c);
      Line(P(0.2f, 0.8f), P(0.8f, 0.2f), t, c);
      break;
    case IconKind::Check:
      Line(P(0.18f, 0.52f), P(0.42f, 0.28f), t, c);
      Line(P(0.4f, 0.26f), P(0.84f, 0.74f), t, c);
      break;
    case IconKind::ArrowLeft:
      Line(P(0.62f, 0.8f), P(0.32f, 0.5f), t, c);
      Line(P(0.32f, 0.5f), P(0.62f, 0.2f), t, c);
      break;
    case IconKind::ArrowRight:
      Line(P(0.38f, 0.8f), P(0.68f, 0.5f), t, c);
      Line(P(0.68f, 0.5f), P(0.38f, 0.2f), t, c);
      break;
    case IconKind::ArrowUp:
      Line(P(0.2f, 0.38f), P(0.5f, 0.68f), t, c);
      Line(P(0.5f, 0.68f), P(0.8f, 0.38f), t, c);
      break;
    case IconKind::ArrowDown:
      Line(P(0.2f, 0.62f), P(0.5f, 0.32f), t, c);
      Line(P(0.5f, 0.32f), P(0.8f, 0.62f), t, c);
      break;
    case IconKind::Play: Triangle(P(0.3f, 0.2f), P(0.8f, 0.5f), P(0.3f, 0.8f), c); break;
    case IconKind::Pause:
      FillRect({P(0.28f, 0.2f).x, P(0.28f, 0.2f).y, s * 0.14f, s * 0.6f}, c);
      FillRect({P(0.58f, 0.2f).x, P(0.58f, 0.2f).y, s * 0.14f, s * 0.6f}, c);
      break;
    case IconKind::Gear:
      // Four bars through the centre, 45 degrees apart, make eight teeth that reach 0.4 s, past
      // the disc of 0.3 s.
      for (int k = 0; k < 4; ++k) {
        const float a = k * Mathf::PI / 4;
        const Vec2 d{std::cos(a) * s * 0.4f, std::sin(a) * s * 0.4f};
        Line(r.center() - d, r.center() + d, s * 0.14f, c);
      }
      FillCircle(r.center(), s * 0.3f, c);
      break;
    case IconKind::Circle: FillCircle(r.center(), s * 0.4f, c); break;
    case IconKind::Hand:
      FillRect({P(0.3f, 0.15f).x, P(0.3f, 0.15f).y, s * 0.42f, s * 0.4f}, c, s * 0.1f);
      // Four fingers 0.11 apart; the last one ends at 0.72 instead of 0.82.
      for (int k = 0; k < 4; ++k)
        Line(P(0.34f + k * 0.11f, 0.45f), P(0.34f + k * 0.11f, 0.82f - (k == 3 ? 0.1f : 0)), s * 0.08f, c);
      Line(P(0.3f, 0.35f), P(0.16f, 0.55f), s * 0.08f, c);
      break;
    case IconKind::Flashlight:
      FillRect({P(0.1f, 0.42f).x, P(0.1f, 0.42f).y, s * 0.45f, s * 0.16f}, c, s * 0.04f);
      Triangle(P(0.55f, 0.36f), P(0.9f, 0.2f), P(0.9f, 0.8f), c);
      Triangle(P(0.55f, 0.36f), P(0.9f, 0.8f), P(0.55f, 0.64f), c);
      break;
    case IconKind::Menu:
      for (int k = 0; k < 3; ++k) FillRect({P(0.2f, 0.25f).x, P(0.2f, 0.25f + k * 0.22f).y, s * 0.6f, t}, c);
      break;
    case IconKind::Lock:
      FillRect({P(0.25f, 0.15f).x, P(0.25f, 0.15f).y, s * 0.5f, s * 0.38f}, c, s * 0.05f);
      Line(P(0.35f, 0.53f), P(0.35f, 0.72f), t, c);
      Line(P(0.65f, 0.53f), P(0.65f, 0.72f), t, c);
      Line(P(0.33f, 0.72f), P(0.5f, 0.85f), t, c);
      Line(P(0.67f, 0.72f), P(0.5f, 0.85f), t, c);
      break;
    case IconKind::Star: {
      const Vec2 m = r.center();
      // Tips lie 72 degrees apart from the top, with the inner corners 36 degrees to either side.
      // Each step adds a point and the wedge that joins it to the centre.
      for (int k = 0; k < 5; ++k) {
        const float a = Mathf::PI / 2 + k * 2 * Mathf::PI / 5;
        const float l = a - Mathf::PI / 5, rr = a + Mathf::PI / 5;
        const Vec2 tip = m + Vec2{std::cos(a), std::sin(a)} * (s * 0.45f);
        const Vec2 left = m + Vec2{std::cos(l), std::sin(l)} * (s * 0.18f);
        const Vec2 right = m + Vec2{std::cos(rr), std::sin(rr)} * (s * 0.18f);
        Triangle(left, tip, right, c);
        Triangle(m, left, right, c);
      }
      break;
    }
  }
}

void UiBatch::DrawText(const UiRect& r, std::string_view text, float pixelSize, TextAnchor anchor, bool wrap,
                       float lineSpacing, Color c) {
  const UiFont& f = UiFont::Get();
  if (!f.loaded() || text.empty() || pixelSize <= 0 || c.a <= 0) return;
  const float k = pixelSize / f.bakeSize();  // screen pixels per bake pixel
  // BreakLines appends, so the reused buffer has to be emptied first.
  lines_.clear();
  // Lines are measured in bake pixels, so the box is converted: at pixelSize 24 and bake size 48,
  // k is 0.5 and a 200 pixel box holds 400. Width 0 turns wrapping off.
  f.BreakLines(text, wrap ? r.width / k : 0, lines_);
  const float step = f.lineHeight() * k * lineSpacing;
  const float blockHeight = step * static_cast<float>(lines_.size());
  float top = r.yMax();
  // Centres the whole block: in a box from 0 to 100, a 40 pixel block gets its top at 70.
  if (Row(anchor) == 1) top = r.y + (r.height + blockHeight) * 0.5f;
  else if (Row(anchor) == 2) top = r.y + blockHeight;
  // The line height beyond the bake size is shared equally above and below the text.
  float baseline = top - (f.ascent() + (f.lineHeight() - f.bakeSize()) * 0.5f) * k;
  for (const TextLine& line : lines_) {
    const float w = line.width * k;
    float pen = r.x;
    if (Column(anchor) == 1) pen = r.x + (r.width - w) * 0.5f;
    else if (Column(anchor) == 2) pen = r.xMax() - w;
    // DecodeUtf8 moves i on, so the loop has no step of its own.
    for (size_t i = line.begin; i < line.end;) {
      const GlyphInfo& g = f.Glyph(DecodeUtf8(text, i));
      // A glyph without a picture, such as a space, still moves the pen.
      if (g.drawable)
        Quad(pen + g.x0 * k, baseline + g.y0 * k, pen + g.x1 * k, baseline + g.y1 * k, g.u0, g.v0, g.u1, g.v1, c);
      pen += g.advance * k;
    }
    baseline -= step;
  }
}

float UiBatch::CaretX(const UiRect& r, std::string_view text, float pixelSize, TextAnchor anchor, int index) {
  const UiFont& f = UiFont::Get();
  const float k = pixelSize / f.bakeSize();
  const float w = f.Width(text) * k;
  float pen = r.x;
  // Aligned by the width of the whole text, as DrawText places a single line, then moved on by the
  // characters before `index`. An index past the end gives the right edge of the text.
  if (Column(anchor) == 1) pen = r.x + (r.width - w) * 0.5f;
  else if (Column(anchor) == 2) pen = r.xMax() - w;
  return pen + f.Width(text.substr(0, Utf8Offset(text, index))) * k;
}

}  // namespace ui
