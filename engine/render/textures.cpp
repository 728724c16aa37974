#include "engine/render/textures.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

// Its own hash, not the game's Random: drawing a texture must not change the game's
// sequence of random numbers (runs with --seed stay repeatable).
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

float Unit(uint32_t h) { return static_cast<float>(h & 0xffffff) / static_cast<float>(0xffffff); }

// Value noise that tiles over `period` cells.
float Noise(float x, float y, int period, uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  auto corner = [&](int cx, int cy) {
    const auto wx = static_cast<uint32_t>(((cx % period) + period) % period);
    const auto wy = static_cast<uint32_t>(((cy % period) + period) % period);
    return Unit(Hash(wx, wy, seed));
  };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = corner(x0, y0), b = corner(x0 + 1, y0), c = corner(x0, y0 + 1), d = corner(x0 + 1, y0 + 1);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Value noise that tiles over `px` cells across and `py` cells up: long streaks.
float NoiseXY(float x, float y, int px, int py, uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  auto corner = [&](int cx, int cy) {
    return Unit(Hash(static_cast<uint32_t>(((cx % px) + px) % px), static_cast<uint32_t>(((cy % py) + py) % py), seed));
  };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = corner(x0, y0), b = corner(x0 + 1, y0), c = corner(x0, y0 + 1), d = corner(x0 + 1, y0 + 1);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Fractal(float u, float v, int baseCells, uint32_t seed) {
  float sum = 0, amp = 0.5f, total = 0;
  int cells = baseCells;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amp * Noise(u * static_cast<float>(cells), v * static_cast<float>(cells), cells,
                       seed + static_cast<uint32_t>(octave));
    total += amp;
    amp *= 0.5f;
    cells *= 2;
  }
  return sum / total;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

float Fract(float x) { return x - std::floor(x); }
float Smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// 1 on a line of half-width `w` at every multiple of 1 in `x`, fading over `soft`.
float Seam(float x, float w, float soft) {
  const float d = std::fabs(x - std::round(x));
  return 1 - Smooth(w, w + soft, d);
}
struct Rgb {
  float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

// Where `u` falls among panels that start at `edges` (ascending, in [0, 1)): the panel's
// index and the distance to its nearest seam.
void Panel(float u, const float* edges, int count, int& index, float& toSeam) {
  index = count - 1;
  for (int i = 0; i + 1 < count; ++i)
    if (u < edges[i + 1]) {
      index = i;
      break;
    }
  const float start = edges[index], end = index + 1 < count ? edges[index + 1] : 1.0f;
  toSeam = std::min(u - start, end - u);
}

// Hazard stripes along a band: yellow and black at 45 degrees.
Rgb Hazard(float u, float v, float period) {
  const bool dark = static_cast<int>(std::floor((u + v) / period)) % 2 != 0;
  return dark ? Rgb{0.08f, 0.07f, 0.05f} : Rgb{0.92f, 0.70f, 0.08f};
}

Rgb WallPanels(float u, float v, uint32_t seed) {
  // Panels of uneven widths, so seams never fall on a regular grid.
  static constexpr float kColumns[] = {0.0f, 0.27f, 0.5f, 0.77f};
  int column = 0;
  float toSeam = 0;
  Panel(u, kColumns, 4, column, toSeam);
  const float grain = 0.9f + 0.1f * Fractal(u, v, 16, seed);
  Rgb c{0.68f * grain, 0.72f * grain, 0.76f * grain};
  // Each panel a slightly different grey: replaced ones, older ones.
  const float shade = 0.86f + 0.18f * Unit(Hash(static_cast<uint32_t>(column), v < 0.47f ? 1u : 2u, seed));
  c = Scale(c, shade);
  if (v < 0.07f) {
    // The kick plate: darker ribbed steel along the floor.
    const float rib = 0.75f + 0.25f * std::sin(u * 6.2831853f * 40);
    c = Rgb{0.30f * rib, 0.31f * rib, 0.32f * rib};
  } else if (v > 0.45f && v < 0.51f) {
    // A conduit band at waist height with a thin coloured line.
    c = Rgb{0.26f, 0.27f, 0.29f};
    if (v > 0.475f && v < 0.485f) c = Rgb{0.55f, 0.18f, 0.12f};
  } else {
    // Bevels: lit on the upper edge, shaded on the lower one, as if the panels stood out.
    const float rowStart = v < 0.45f ? 0.07f : 0.51f, rowEnd = v < 0.45f ? 0.45f : 1.0f;
    const float fromTop = rowEnd - v, fromBottom = v - rowStart;
    if (fromTop < 0.012f) c = Scale(c, 1.15f);
    if (fromBottom < 0.012f) c = Scale(c, 0.72f);
    if (toSeam < 0.01f) c = Scale(c, 0.8f);
    // Rivets in the panel corners.
    const float rx = std::min(toSeam, 1.0f), ry = std::min(fromTop, fromBottom);
    if (rx > 0.015f && rx < 0.03f && ry > 0.015f && ry < 0.03f) c = Scale(c, 1.3f);
    // A stencilled section number on some panels.
    if (column == 1 && v > 0.58f && v < 0.64f && u > 0.31f && u < 0.39f && Fract(u * 40) < 0.6f && Fract(v * 60) < 0.7f)
      c = Rgb{0.75f, 0.62f, 0.2f};
  }
  // The seams themselves: dark gaps between the plates and along the band.
  const float seamU = toSeam < 0.004f ? 1.0f : 0.0f;
  const float seamV =
      (std::fabs(v - 0.07f) < 0.004f || std::fabs(v - 0.45f) < 0.004f || std::fabs(v - 0.51f) < 0.004f) ? 1.0f : 0.0f;
  if (std::max(seamU, seamV) > 0) c = Rgb{0.08f, 0.08f, 0.09f};
  return c;
}

Rgb FloorGrating(float u, float v, uint32_t seed) {
  // A walkway of diamond plate in the middle third, open grating either side.
  const float grain = 0.85f + 0.15f * Fractal(u, v, 16, seed);
  const float band = Fract(u * 2);  // two walkways per repeat across
  if (band > 0.3f && band < 0.7f) {
    // Diamond plate: raised bumps in a staggered pattern.
    const float x = u * 48, y = v * 48;
    const float row = std::floor(y);
    const float fx = Fract(x + (static_cast<int>(row) % 2 ? 0.5f : 0.0f)) - 0.5f, fy = Fract(y) - 0.5f;
    const float bump = (std::fabs(fx) + std::fabs(fy)) < 0.22f ? 1.2f : 0.95f;
    Rgb c{0.60f * grain * bump, 0.60f * grain * bump, 0.58f * grain * bump};
    if (band < 0.31f || band > 0.69f) c = Rgb{0.12f, 0.12f, 0.12f};  // the plate's edge
    return c;
  }
  // The grating: bars with dark gaps below.
  const float bars = Seam(u * 64, 0.18f, 0.05f), cross = Seam(v * 16, 0.08f, 0.04f);
  const float metal = std::max(bars, cross);
  const Rgb gap{0.07f, 0.07f, 0.075f};
  const Rgb bar{0.55f * grain, 0.56f * grain, 0.57f * grain};
  return Mix(gap, bar, metal);
}

Rgb CeilingPanels(float u, float v, uint32_t seed) {
  const float grain = 0.85f + 0.15f * Fractal(u, v, 8, seed);
  const float cu = u * 3, cv = v * 3;
  const auto iu = static_cast<uint32_t>(std::floor(cu)), iv = static_cast<uint32_t>(std::floor(cv));
  const float fu = Fract(cu), fv = Fract(cv);
  const float shade = 0.85f + 0.2f * Unit(Hash(iu, iv, seed));
  Rgb c{0.48f * grain * shade, 0.49f * grain * shade, 0.50f * grain * shade};
  // A vent grille in one tile of the nine.
  if (iu == 1 && iv == 2 && fu > 0.2f && fu < 0.8f && fv > 0.3f && fv < 0.7f)
    c = Fract(fv * 12) < 0.5f ? Rgb{0.05f, 0.05f, 0.05f} : Rgb{0.35f, 0.35f, 0.36f};
  const float edge = std::min({fu, 1 - fu, fv, 1 - fv});
  if (edge < 0.03f) c = Rgb{0.12f, 0.12f, 0.13f};
  else if (edge < 0.05f) c = Scale(c, 0.8f);
  return c;
}

Rgb DoorPlate(float u, float v, uint32_t seed) {
  // A box face: u across, v up (mesh mapping, one texture per face).
  const float grain = 0.85f + 0.15f * Fractal(u, v, 8, seed);
  Rgb c{0.50f * grain, 0.44f * grain, 0.34f * grain};  // painted steel, worn warm
  if (v < 0.18f || v > 0.86f) c = Hazard(u, v, 0.08f);
  // Horizontal ribs and a centre seam.
  if (std::fabs(v - 0.18f) < 0.01f || std::fabs(v - 0.86f) < 0.01f) c = Rgb{0.1f, 0.09f, 0.08f};
  if (std::fabs(u - 0.5f) < 0.006f) c = Rgb{0.06f, 0.06f, 0.06f};
  if (v > 0.3f && v < 0.74f && Seam(v * 8, 0.04f, 0.03f) > 0.5f) c = Scale(c, 0.75f);
  // A warning light strip beside the seam.
  if (std::fabs(u - 0.5f) < 0.03f && std::fabs(u - 0.5f) > 0.012f && v > 0.45f && v < 0.6f) c = Rgb{0.9f, 0.25f, 0.1f};
  return c;
}

Rgb ScreenPattern(float u, float v, uint32_t seed) {
  // Rows of glowing characters on the left, a trace on the right, scan lines over all.
  Rgb c{0.02f, 0.05f, 0.04f};
  const float scan = 0.8f + 0.2f * std::sin(v * 6.2831853f * 48);
  if (u > 0.06f && u < 0.55f && v > 0.1f && v < 0.9f) {
    const auto row = static_cast<uint32_t>(v * 12), col = static_cast<uint32_t>(u * 36);
    const float len = 0.3f + 0.7f * Unit(Hash(row, 7, seed));
    const bool glyph =
        Unit(Hash(col, row, seed)) > 0.35f && u < 0.06f + 0.49f * len && Fract(v * 12) > 0.3f && Fract(u * 36) < 0.75f;
    if (glyph) c = Rgb{0.35f, 1.0f, 0.75f};
  } else if (u > 0.6f && u < 0.95f && v > 0.15f && v < 0.85f) {
    const float y = 0.5f + 0.25f * std::sin(u * 40 + static_cast<float>(seed)) * std::sin(u * 7);
    if (std::fabs(v - y) < 0.025f) c = Rgb{0.9f, 0.8f, 0.3f};
    else if (Seam(u * 10, 0.02f, 0.01f) > 0.5f || Seam(v * 6, 0.02f, 0.01f) > 0.5f) c = Rgb{0.05f, 0.25f, 0.18f};
  }
  const float edge = std::min({u, 1 - u, v, 1 - v});
  if (edge < 0.04f) c = Rgb{0.0f, 0.0f, 0.0f};
  return Scale(c, scan);
}

Rgb CrateSide(float u, float v, uint32_t seed) {
  const float grain = 0.85f + 0.15f * Fractal(u, v, 8, seed);
  Rgb c{0.55f * grain, 0.42f * grain, 0.26f * grain};
  // Vertical ribs.
  const float rib = 0.8f + 0.2f * std::fabs(std::sin(u * 3.14159f * 10));
  c = Scale(c, rib);
  const float edge = std::min({u, 1 - u, v, 1 - v});
  if (edge < 0.08f) c = Rgb{0.28f * grain, 0.27f * grain, 0.25f * grain};  // the steel frame
  if (edge < 0.012f) c = Rgb{0.08f, 0.08f, 0.08f};
  // A stencilled block and a stripe: cargo markings.
  if (u > 0.2f && u < 0.5f && v > 0.6f && v < 0.75f && Fract(u * 24) < 0.65f) c = Rgb{0.9f, 0.9f, 0.85f};
  if (u > 0.55f && u < 0.8f && v > 0.2f && v < 0.3f) c = Hazard(u, v, 0.05f);
  return c;
}

Rgb LockerFront(float u, float v, uint32_t seed) {
  const float grain = 0.88f + 0.12f * Fractal(u, v, 8, seed);
  Rgb c{0.34f * grain, 0.44f * grain, 0.42f * grain};  // enamelled green-grey
  const float edge = std::min({u, 1 - u, v, 1 - v});
  if (v > 0.78f && v < 0.92f && u > 0.2f && u < 0.8f && Fract(v * 40) < 0.45f) c = Rgb{0.04f, 0.05f, 0.05f};
  if (u > 0.78f && u < 0.84f && v > 0.45f && v < 0.6f) c = Rgb{0.7f, 0.7f, 0.68f};  // the handle
  if (std::fabs(u - 0.5f) < 0.004f) c = Rgb{0.05f, 0.05f, 0.05f};                   // two doors
  if (edge < 0.03f) c = Rgb{0.12f, 0.14f, 0.14f};
  // Scratches.
  if (Fractal(u * 0.5f, v * 6, 8, seed + 5) > 0.78f) c = Scale(c, 1.35f);
  return c;
}

}  // namespace

TextureData MakeDetailTexture() {
  // Grime for world-mapped surfaces, read at a scale unrelated to any pattern's repeat: red
  // large blotches of dirt, green a finer mottling with streaks running down in it.
  constexpr int kSize = 128;
  TextureData t;
  t.width = t.height = kSize;
  t.pixels.resize(static_cast<size_t>(kSize * kSize * 4));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / kSize, v = (static_cast<float>(y) + 0.5f) / kSize;
      const float blotch = Smooth(0.3f, 0.75f, Fractal(u, v, 4, 101));
      const float mottle = Fractal(u, v, 16, 202);
      // Streaks: noise stretched along v.
      const float streak =
          Smooth(0.5f, 0.9f, 0.65f * NoiseXY(u * 32, v * 4, 32, 4, 303) + 0.35f * NoiseXY(u * 64, v * 8, 64, 8, 304));
      uint8_t* p = &t.pixels[static_cast<size_t>((y * kSize + x) * 4)];
      p[0] = Byte(blotch);
      p[1] = Byte(std::max(mottle * 0.8f, streak));
      p[2] = 128;
      p[3] = 255;
    }
  }
  return t;
}

TextureData MakeTexture(const Texture& recipe, int qualityLimit) {
  int size = std::clamp(recipe.size, 4, 2048);
  for (int i = 0; i < qualityLimit && size > 4; ++i) size /= 2;
  TextureData t;
  t.width = t.height = size;
  t.pixels.resize(static_cast<size_t>(size * size * 4));
  const float inv = 1.0f / static_cast<float>(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) * inv, v = (static_cast<float>(y) + 0.5f) * inv;
      float r = 1, g = 1, b = 1;
      switch (recipe.kind) {
        case TextureKind::None: break;
        case TextureKind::Checker: {
          const bool odd = ((static_cast<int>(u * 8) + static_cast<int>(v * 8)) & 1) != 0;
          r = g = b = odd ? 0.55f : 1.0f;
          break;
        }
        case TextureKind::Noise: r = g = b = 0.6f + 0.4f * Fractal(u, v, 4, recipe.seed); break;
        case TextureKind::Bricks: {
          const float rows = 8, cols = 4;
          const float row = std::floor(v * rows);
          const float shifted = u * cols + (static_cast<int>(row) % 2 ? 0.5f : 0.0f);
          const float fu = shifted - std::floor(shifted), fv = v * rows - row;
          const bool mortar = fu < 0.04f || fv < 0.08f;
          const float grain = 0.85f + 0.15f * Fractal(u, v, 8, recipe.seed);
          const float shade = 0.8f + 0.2f * Unit(Hash(static_cast<uint32_t>(std::floor(shifted)) % 4u,
                                                      static_cast<uint32_t>(row), recipe.seed));
          if (mortar) {
            r = g = b = 0.55f;
          } else {
            r = 0.75f * shade * grain;
            g = 0.45f * shade * grain;
            b = 0.38f * shade * grain;
          }
          break;
        }
        case TextureKind::Tiles: {
          const float fu = u * 4 - std::floor(u * 4), fv = v * 4 - std::floor(v * 4);
          const bool grout = fu < 0.05f || fv < 0.05f;
          const float grain = 0.9f + 0.1f * Fractal(u, v, 8, recipe.seed);
          r = g = b = grout ? 0.45f : grain;
          break;
        }
        case TextureKind::Stripes: {
          const float s = (u + v) * 4;
          const bool dark = static_cast<int>(std::floor(s)) % 2 != 0;
          r = dark ? 0.15f : 0.95f;
          g = dark ? 0.15f : 0.8f;
          b = dark ? 0.15f : 0.1f;
          break;
        }
        case TextureKind::Displacement:
          r = Fractal(u, v, 4, recipe.seed);
          g = Fractal(u, v, 4, recipe.seed + 17);
          b = 0.5f;
          break;
        case TextureKind::WallPanels:
        case TextureKind::FloorGrating:
        case TextureKind::CeilingPanels:
        case TextureKind::DoorPlate:
        case TextureKind::Screen:
        case TextureKind::CrateSide:
        case TextureKind::LockerFront: {
          Rgb c{1, 1, 1};
          switch (recipe.kind) {
            case TextureKind::WallPanels: c = WallPanels(u, v, recipe.seed); break;
            case TextureKind::FloorGrating: c = FloorGrating(u, v, recipe.seed); break;
            case TextureKind::CeilingPanels: c = CeilingPanels(u, v, recipe.seed); break;
            case TextureKind::DoorPlate: c = DoorPlate(u, v, recipe.seed); break;
            case TextureKind::Screen: c = ScreenPattern(u, v, recipe.seed); break;
            case TextureKind::CrateSide: c = CrateSide(u, v, recipe.seed); break;
            default: c = LockerFront(u, v, recipe.seed); break;
          }
          r = c.r;
          g = c.g;
          b = c.b;
          break;
        }
      }
      uint8_t* p = &t.pixels[static_cast<size_t>((y * size + x) * 4)];
      p[0] = Byte(r);
      p[1] = Byte(g);
      p[2] = Byte(b);
      p[3] = 255;
    }
  }
  return t;
}

}  // namespace render
