#include "engine/render/camera_math.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace render {

namespace {

glm::mat4 ToGlm(const Mat4& m) { return glm::make_mat4(m.m.data()); }
Mat4 FromGlm(const glm::mat4& g) {
  Mat4 m;
  std::copy(glm::value_ptr(g), glm::value_ptr(g) + 16, m.m.begin());
  return m;
}
glm::quat ToGlm(Quat q) { return glm::quat(q.w, q.x, q.y, q.z); }

}  // namespace

Mat4 Multiply(const Mat4& a, const Mat4& b) { return FromGlm(ToGlm(a) * ToGlm(b)); }

Vec3 TransformPoint(const Mat4& m, Vec3 p) {
  const glm::vec4 r = ToGlm(m) * glm::vec4(p.x, p.y, p.z, 1);
  return {r.x, r.y, r.z};
}

Vec3 TransformNormal(const Mat3& m, Vec3 n) {
  const glm::vec3 r = glm::make_mat3(m.m.data()) * glm::vec3(n.x, n.y, n.z);
  return Vec3{r.x, r.y, r.z}.normalized();
}

void ModelMatrices(const Transform& t, Mat4& model, Mat3& normal) {
  const Vec3 p = t.position();
  const Vec3 s = t.lossyScale();
  const glm::mat4 r = glm::mat4_cast(ToGlm(t.rotation()));
  const glm::mat4 m =
      glm::translate(glm::mat4(1), glm::vec3(p.x, p.y, p.z)) * r * glm::scale(glm::mat4(1), glm::vec3(s.x, s.y, s.z));
  model = FromGlm(m);
  // Inverse transpose without a general inverse: rotation times the reciprocal scale.
  auto inv = [](float v) { return std::fabs(v) > 1e-12f ? 1.0f / v : 0.0f; };
  const glm::mat3 n = glm::mat3(r) * glm::mat3(glm::scale(glm::mat4(1), glm::vec3(inv(s.x), inv(s.y), inv(s.z))));
  std::copy(glm::value_ptr(n), glm::value_ptr(n) + 9, normal.m.begin());
}

CameraView ComputeView(const Camera& camera, int screenWidth, int screenHeight) {
  CameraView v;
  const Transform& t = camera.transform();
  v.position = t.position();
  const Quat q = t.rotation();
  v.forward = q * Vec3::forward();
  v.right = q * Vec3::right();
  v.up = q * Vec3::up();

  const Vec4& r = camera.rect;
  const auto sw = static_cast<float>(std::max(screenWidth, 1)), sh = static_cast<float>(std::max(screenHeight, 1));
  const float x0 = std::clamp(r.x, 0.0f, 1.0f), y0 = std::clamp(r.y, 0.0f, 1.0f);
  const float x1 = std::clamp(r.x + r.z, 0.0f, 1.0f), y1 = std::clamp(r.y + r.w, 0.0f, 1.0f);
  v.viewport[0] = static_cast<int>(std::lround(x0 * sw));
  v.viewport[1] = static_cast<int>(std::lround(y0 * sh));
  v.viewport[2] = std::max(1, static_cast<int>(std::lround((x1 - x0) * sw)));
  v.viewport[3] = std::max(1, static_cast<int>(std::lround((y1 - y0) * sh)));

  // The game's camera looks along +z in a left-handed frame; GL's eye looks along -z.
  // Mirroring z after the inverse camera transform keeps x right and y up, so pictures
  // are not flipped and a triangle's on-screen turn is as in the game's frame.
  const glm::mat4 inverseCamera = glm::mat4_cast(glm::conjugate(ToGlm(q))) *
                                  glm::translate(glm::mat4(1), glm::vec3(-v.position.x, -v.position.y, -v.position.z));
  const glm::mat4 view = glm::scale(glm::mat4(1), glm::vec3(1, 1, -1)) * inverseCamera;
  const float aspect = static_cast<float>(v.viewport[2]) / static_cast<float>(v.viewport[3]);
  const float nearPlane = std::max(camera.nearClipPlane, 1e-4f);
  const float farPlane = std::max(camera.farClipPlane, nearPlane * 1.001f);
  const glm::mat4 proj =
      glm::perspective(glm::radians(std::clamp(camera.fieldOfView, 1.0f, 179.0f)), aspect, nearPlane, farPlane);
  const glm::mat4 vp = proj * view;
  v.view = FromGlm(view);
  v.projection = FromGlm(proj);
  v.viewProjection = FromGlm(vp);

  // Gribb and Hartmann: each plane is a sum or difference of the matrix rows.
  const glm::mat4 m = glm::transpose(vp);
  const glm::vec4 rows[4] = {m[0], m[1], m[2], m[3]};
  const glm::vec4 planes[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                               rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
  for (int i = 0; i < 6; ++i) {
    const float len = glm::length(glm::vec3(planes[i]));
    const glm::vec4 p = planes[i] / (len > 0 ? len : 1.0f);
    v.planes[i] = {p.x, p.y, p.z, p.w};
  }
  return v;
}

bool InFrustum(const CameraView& view, const Bounds& box) {
  for (const Vec4& p : view.planes) {
    // The corner furthest along the plane's normal.
    const Vec3 c{p.x >= 0 ? box.max.x : box.min.x, p.y >= 0 ? box.max.y : box.min.y, p.z >= 0 ? box.max.z : box.min.z};
    if (p.x * c.x + p.y * c.y + p.z * c.z + p.w < 0) return false;
  }
  return true;
}

Bounds TransformBounds(const Mat4& model, const Bounds& box) {
  // Arvo's method: the new extents are the absolute matrix applied to the old ones.
  const Vec3 c = TransformPoint(model, box.center());
  const Vec3 e = box.extents();
  const auto& m = model.m;
  const Vec3 ne{std::fabs(m[0]) * e.x + std::fabs(m[4]) * e.y + std::fabs(m[8]) * e.z,
                std::fabs(m[1]) * e.x + std::fabs(m[5]) * e.y + std::fabs(m[9]) * e.z,
                std::fabs(m[2]) * e.x + std::fabs(m[6]) * e.y + std::fabs(m[10]) * e.z};
  return {c - ne, c + ne};
}

}  // namespace render
