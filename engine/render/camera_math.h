#pragma once
// From the game's left-handed world to GL clip space, for one camera.

#include "engine/render/backend.h"
#include "engine/render/meshes.h"

namespace render {

struct CameraView {
  Mat4 view;
  Mat4 projection;
  Mat4 viewProjection;
  Vec3 position;
  Vec3 forward;
  Vec3 right;
  Vec3 up;
  Vec4 planes[6];  // frustum planes in world space, normals pointing in
  int viewport[4] = {0, 0, 0, 0};
};

CameraView ComputeView(const Camera& camera, int screenWidth, int screenHeight);

// True unless the box lies wholly outside one of the planes.
bool InFrustum(const CameraView& view, const Bounds& box);

// World-space bounds of local `box` under `model`.
Bounds TransformBounds(const Mat4& model, const Bounds& box);

// Position, rotation and lossy scale of the transform, as the physics sees it.
void ModelMatrices(const Transform& t, Mat4& model, Mat3& normal);

Mat4 Multiply(const Mat4& a, const Mat4& b);
Vec3 TransformPoint(const Mat4& m, Vec3 p);
Vec3 TransformNormal(const Mat3& m, Vec3 n);

}  // namespace render
