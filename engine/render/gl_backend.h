#pragma once
// The OpenGL back-end, on desktop OpenGL 3.3 core or on OpenGL ES 3.0 (the API phones
// have). It draws into whatever context is current (the window's), so the window must
// make its context current before this is made and keep it until this is gone; which
// of the two APIs it is, the back-end reads from that context.

#include <memory>
#include <string>

#include "engine/render/backend.h"

namespace render {

// The context the window asks for.
enum class GlApi { Desktop33, Es30 };

// Null with `error` set when no usable OpenGL 3.3 or ES 3.0 context is current or a
// shader does not build.
std::unique_ptr<RenderBackend> MakeGlBackend(std::string& error);

// The API of the current context (Desktop33 when it is not ES).
GlApi CurrentGlApi();

// The GL implementation's own words ("llvmpipe (LLVM 15.0.6, 256 bits)"), for logs and
// benchmark reports.
std::string GlRendererName();

}  // namespace render
