#pragma once
// The two OpenGL APIs the renderer runs on, as the parameter of the windowed tests: each
// look is checked on the desktop's OpenGL 3.3 and on the phones' OpenGL ES 3.0.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/render/gl_backend.h"
#include "engine/window/window_system.h"
#include "picture.h"
#include "tests/fixtures/windowed_renderer.h"

inline auto BothGlApis() { return ::testing::Values(render::GlApi::Desktop33, render::GlApi::Es30); }

inline std::string GlApiTag(render::GlApi api) { return api == render::GlApi::Es30 ? "gles" : "gl"; }

inline std::string GlApiName(const ::testing::TestParamInfo<render::GlApi>& info) {
  return info.param == render::GlApi::Es30 ? "Gles30" : "Gl33";
}

// On ES, Mesa is held to 3.0 (it offers 3.2), so a call a phone of that level lacks
// fails here too.
inline void HoldMesaToEs30() { setenv("MESA_GLES_VERSION_OVERRIDE", "3.0", 1); }

inline WindowOptions TestWindowOptions(render::GlApi api) {
  if (api == render::GlApi::Es30) HoldMesaToEs30();
  WindowOptions options = TestWindowOptions();
  options.api = api;
  return options;
}

// One picture drawn on each API: prints how far apart they are (the mean and the largest
// channel difference over the pixels, the share more than 8 apart) and expects them the
// same but for rounding.
inline void ExpectTheSamePicture(const char* name, const Picture& gl, const Picture& es) {
  ASSERT_EQ(gl.width, es.width);
  ASSERT_EQ(gl.height, es.height);
  const double mean = gl.MeanAbsDiff(es);
  const double over8 = gl.ChangedFraction(es, 8, gl.Whole());
  std::printf("OpenGL 3.3 against ES 3.0, %-8s: mean difference %.3f, largest %d, %.3f%% of pixels over 8\n", name,
              mean, gl.LargestDiff(es), 100 * over8);
  EXPECT_LT(mean, 0.5) << name;
  EXPECT_LT(over8, 0.002) << name;
}
