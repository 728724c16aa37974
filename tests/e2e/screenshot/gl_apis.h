#pragma once
// The two OpenGL APIs the renderer runs on, as the parameter of the windowed tests: each
// look is checked on the desktop's OpenGL 3.3 and on the phones' OpenGL ES 3.0.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/render/gl_backend.h"
#include "engine/window/window_system.h"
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
