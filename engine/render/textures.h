#pragma once
// Texels of the procedural textures (platform/render.h's TextureKind).

#include "engine/render/backend.h"

namespace render {

// The grime map every world-mapped surface reads beside its own texture.
TextureData MakeDetailTexture();

// `qualityLimit` halves the size that many times (never below 4 texels).
TextureData MakeTexture(const Texture& recipe, int qualityLimit);

}  // namespace render
