/*
 * Holds pixels as four bytes each and reduces a rectangle of them to one number: a mean
 * brightness, a count, or a measure of how far two pictures differ. The region statistics clip
 * their rectangle before reading, so callers may pass one that hangs over an edge. The comparisons
 * check for equal sizes first, then build on PixelDiff.
 */
#pragma once
// A decoded screenshot and the statistics the tests judge it by. Rows top to bottom.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;  // pixels, origin top-left
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // Nothing is checked here: x and y must lie inside the picture and rgba must hold width * height
  // * 4 bytes.
  const uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
  // The weights add up to 1, so the result stays in 0 to 255; alpha is ignored.
  static double Luma(const uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

  // In a 1280x720 picture {-10, 700, 50, 40} becomes {0, 700, 40, 20}; a rectangle wholly outside
  // gets a zero side, so loops over it do nothing.
  Rect Clip(Rect r) const {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, width), y1 = std::min(r.y + r.h, height);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
  }
  Rect Whole() const { return {0, 0, width, height}; }

  // A square-ish box of `fraction` of the height around the middle.
  static Rect Centre(const Picture& p, double fraction) {
    // The box is twice as wide as high: 0.12 of 1280x720 gives s = 86 and {554, 317, 172, 86}.
    // Only the size is read, so a Picture without pixels will do.
    const int s = static_cast<int>(p.height * fraction);
    return {p.width / 2 - s, p.height / 2 - s / 2, 2 * s, s};
  }
  static std::vector<Rect> Corners(const Picture& p, double fraction) {
    const int w = static_cast<int>(p.width * fraction), h = static_cast<int>(p.height * fraction);
    return {{0, 0, w, h}, {p.width - w, 0, w, h}, {0, p.height - h, w, h}, {p.width - w, p.height - h, w, h}};
  }

  double MeanLuma(Rect r) const {
    r = Clip(r);
    double sum = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) sum += Luma(At(x, y));
    return r.w > 0 && r.h > 0 ? sum / (r.w * r.h) : 0;
  }

  int Count(const std::function<bool(const uint8_t*)>& test, Rect r) const {
    r = Clip(r);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) n += test(At(x, y)) ? 1 : 0;
    return n;
  }
  int Count(const std::function<bool(const uint8_t*)>& test) const { return Count(test, Whole()); }

  // Largest difference over the colour channels of one pixel.
  int PixelDiff(const Picture& o, int x, int y) const {
    const uint8_t* a = At(x, y);
    const uint8_t* b = o.At(x, y);
    int d = 0;
    // The channels are not summed: (10, 20, 30) against (13, 20, 25) gives 5.
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])));
    return d;
  }

  // Mean over the pixels of `r` of PixelDiff.
  double MeanAbsDiff(const Picture& o, Rect r) const {
    // A size mismatch yields a huge value, beyond any sensible upper limit.
    if (o.width != width || o.height != height) return 1e9;
    r = Clip(r);
    double sum = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) sum += PixelDiff(o, x, y);
    return r.w > 0 && r.h > 0 ? sum / (r.w * r.h) : 0;
  }
  double MeanAbsDiff(const Picture& o) const { return MeanAbsDiff(o, Whole()); }

  // Largest PixelDiff over the whole picture.
  int LargestDiff(const Picture& o) const {
    if (o.width != width || o.height != height) return 255;
    int d = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) d = std::max(d, PixelDiff(o, x, y));
    return d;
  }

  double ChangedFraction(const Picture& o, int threshold, Rect r) const {
    if (o.width != width || o.height != height) return 1;
    r = Clip(r);
    int changed = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) changed += PixelDiff(o, x, y) > threshold ? 1 : 0;
    // A difference equal to the threshold does not count as changed, and an empty region gives 0.
    return r.w > 0 && r.h > 0 ? static_cast<double>(changed) / (r.w * r.h) : 0;
  }
};
