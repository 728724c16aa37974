#pragma once
// Texels of the procedural textures (platform/render.h's TextureKind).

#include "engine/render/backend.h"

namespace render {

// `qualityLimit` halves the size that many times (never below 4 texels).
TextureData MakeTexture(const Texture& recipe, int qualityLimit);

}  // namespace render
