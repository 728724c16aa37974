#pragma once
// The renderer's door into the private members of platform/render.h's components.

#include "platform/render.h"

namespace render_detail {

struct Access {
  static uint32_t& slot(MeshRenderer& r) { return r.slot_; }
  static uint32_t& slot(Camera& c) { return c.slot_; }
  static uint32_t& slot(Light& l) { return l.slot_; }
  static uint32_t& slot(TextMesh& t) { return t.slot_; }
  static uint32_t version(const MeshRenderer& r) { return r.version_; }
  static uint32_t version(const MeshFilter& f) { return f.version_; }
  static void Bump(MeshRenderer& r) { ++r.version_; }
  static void Bump(MeshFilter& f) { ++f.version_; }
};

}  // namespace render_detail
