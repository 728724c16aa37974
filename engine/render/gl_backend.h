#pragma once
// The OpenGL 3.3 core back-end. It draws into whatever context is current (the
// window's), so the window must make its context current before this is made and keep
// it until this is gone.

#include <memory>
#include <string>

#include "engine/render/backend.h"

namespace render {

// Null with `error` set when no usable OpenGL 3.3 context is current or a shader does
// not build.
std::unique_ptr<RenderBackend> MakeGlBackend(std::string& error);

// The GL implementation's own words ("llvmpipe (LLVM 15.0.6, 256 bits)"), for logs and
// benchmark reports.
std::string GlRendererName();

}  // namespace render
