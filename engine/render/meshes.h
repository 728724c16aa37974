#pragma once
// The generated meshes of platform/render.h's MeshKind.

#include "engine/render/backend.h"

namespace render {

struct Bounds {
  Vec3 min{0, 0, 0};
  Vec3 max{0, 0, 0};
  Vec3 center() const { return (min + max) * 0.5f; }
  Vec3 extents() const { return (max - min) * 0.5f; }
  void Encapsulate(Vec3 p);
  void Encapsulate(const Bounds& b);
  bool Intersects(const Bounds& b) const;
  // Distance from `p` to the box; 0 inside.
  float DistanceTo(Vec3 p) const;
};

// Built once per kind, on first use.
const MeshData& MeshOf(MeshKind kind);
const Bounds& LocalBoundsOf(MeshKind kind);

// Pieces the mesh builders share; exposed for tests.
MeshData MakeBox(Vec3 size, Vec3 center = {});

}  // namespace render
