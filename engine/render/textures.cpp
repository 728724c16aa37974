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

float Fractal(float u, float v, int baseCells, uint32_t seed) {
  float sum = 0, amp = 0.5f, total = 0;
  int cells = baseCells;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amp * Noise(u * static_cast<float>(cells), v * static_cast<float>(cells), cells, seed + static_cast<uint32_t>(octave));
    total += amp;
    amp *= 0.5f;
    cells *= 2;
  }
  return sum / total;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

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
        case TextureKind::None:
          break;
        case TextureKind::Checker: {
          const bool odd = ((static_cast<int>(u * 8) + static_cast<int>(v * 8)) & 1) != 0;
          r = g = b = odd ? 0.55f : 1.0f;
          break;
        }
        case TextureKind::Noise:
          r = g = b = 0.6f + 0.4f * Fractal(u, v, 4, recipe.seed);
          break;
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
