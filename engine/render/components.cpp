// platform/render.h: the components, materials, Graphics and the settings statics.

#include <algorithm>
#include <cmath>

#include "engine/render/camera_math.h"
#include "engine/render/presentation_state.h"
#include "engine/render/render_access.h"
#include "engine/render/render_system.h"
#include "platform/log.h"

using render::CurrentPresentation;
using render::RenderSystem;
using render_detail::Access;

// ---------------------------------------------------------------------------
// Material

Material Material::WithShader(std::string_view shaderName) {
  // Starts from a default Material, so everything but the shader name keeps its default. The name
  // is copied into a string, so the caller's view need not outlive the call.
  Material m;
  m.shader = std::string(shaderName);
  return m;
}

Material Material::Unlit(Color c) {
  Material m(c);
  m.shader = "Unlit";
  return m;
}

// Finds the entry called `name` or appends one, which keeps each name at most once in params_
// however often it is set. The setters write through the returned reference at once; don't hold it
// across another Slot call, as an append may move the entries.
Material::Param& Material::Slot(std::string_view name, ParamKind kind) {
  for (Param& p : params_)
    if (p.name == name) {
      // Setting a name again under another kind retags its entry instead of adding a second. After
      // SetFloat("k", 1) and then SetTexture("k", t), GetFloat("k") finds no float and gives 0.
      p.kind = kind;
      return p;
    }
  Param& p = params_.emplace_back();
  p.name = std::string(name);
  p.kind = kind;
  return p;
}

// The float sits in x with the other three zeroed, so reading it through GetVector gives a clean
// {value, 0, 0, 0}.
void Material::SetFloat(std::string_view name, float value) { Slot(name, ParamKind::Float).value = {value, 0, 0, 0}; }
void Material::SetVector(std::string_view name, Vec4 value) { Slot(name, ParamKind::Vector).value = value; }
void Material::SetTexture(std::string_view name, const Texture& texture) {
  Slot(name, ParamKind::Texture).texture = texture;
}

// Matches on the name alone. True therefore doesn't promise that a particular getter will find a
// value: a texture entry passes here, yet GetFloat on it returns 0.
bool Material::HasProperty(std::string_view name) const {
  return std::any_of(params_.begin(), params_.end(), [&](const Param& p) { return p.name == name; });
}

// An absent name and one of another kind both give 0, the same as a stored 0. HasProperty tells a
// missing name from a zero value.
float Material::GetFloat(std::string_view name) const {
  for (const Param& p : params_)
    if (p.name == name && p.kind == ParamKind::Float) return p.value.x;
  return 0;
}

// Accepts floats as well as vectors: after SetFloat("k", 2) this returns {2, 0, 0, 0}. Only
// texture entries are passed over.
Vec4 Material::GetVector(std::string_view name) const {
  for (const Param& p : params_)
    if (p.name == name && p.kind != ParamKind::Texture) return p.value;
  return {};
}

Texture Material::GetTexture(std::string_view name) const {
  for (const Param& p : params_)
    if (p.name == name && p.kind == ParamKind::Texture) return p.texture;
  return {};
}

// ---------------------------------------------------------------------------
// Meshes

void MeshFilter::SetMesh(MeshKind kind) {
  // Setting the mesh it already has must not count as a change, so the Bump is skipped.
  if (kind == mesh_) return;
  mesh_ = kind;
  Access::Bump(*this);
}

// Bumps on each call, even for an equal material, since nothing here compares the old and new
// ones.
void MeshRenderer::SetMaterial(Material material) {
  material_ = std::move(material);
  Access::Bump(*this);
}

// The Bump of SetMaterial without the assignment: material_ stays as it is.
void MeshRenderer::MaterialChanged() { Access::Bump(*this); }

void MeshRenderer::SetStatic(bool value) {
  if (value == static_) return;
  static_ = value;
  Access::Bump(*this);
}

// With no active RenderSystem, enabling registers nothing and the component still works as plain
// data. Cameras, lights and text labels follow the same pattern below.
void MeshRenderer::OnEnable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Add(*this);
}
// Looks up the active system afresh, so Remove can be handed a component that was enabled while no
// system was active and so never went through Add.
void MeshRenderer::OnDisable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Remove(*this);
}

MeshRenderer& AddMeshRenderer(GameObject& object, MeshKind kind, const Material& material) {
  // An existing filter is reused and only switched to `kind`. Either way the mesh is settled
  // before the renderer is added, so the renderer never starts out on an object without a
  // MeshFilter.
  if (MeshFilter* f = object.GetComponent<MeshFilter>()) {
    f->SetMesh(kind);
  } else {
    object.AddComponent<MeshFilter>(kind);
  }
  return object.AddComponent<MeshRenderer>(material);
}

GameObject& CreatePrimitive(MeshKind kind, std::string name, const Material& material, Transform* parent) {
  GameObject& go = GameObject::Create(std::move(name), parent);
  AddMeshRenderer(go, kind, material);
  return go;
}

// ---------------------------------------------------------------------------
// Cameras, lights, labels

float Camera::aspect() const {
  // Screen share in pixels, width over height: a half-width camera (rect.z 0.5, rect.w 1) on a
  // 1920x1080 display gives 960 / 1080, about 0.89. The lower limits keep an empty rect or a
  // display of size 0 from dividing by zero.
  const auto& d = CurrentPresentation().display;
  const float w = std::max(rect.z, 1e-6f) * static_cast<float>(std::max(d.width, 1));
  const float h = std::max(rect.w, 1e-6f) * static_cast<float>(std::max(d.height, 1));
  return w / h;
}

// Projects with the same ComputeView matrices and viewport that the camera yields for this display
// size. x and y are display pixels, with y growing upwards, and z is the distance along the view
// direction, not a depth-buffer value.
Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
  const auto& d = CurrentPresentation().display;
  const render::CameraView v = render::ComputeView(*this, d.width, d.height);
  const auto& m = v.viewProjection.m;
  // Rows 0, 1 and 3 of the column-major matrix times (world, 1). The clip-space z row is left out
  // because the depth is measured in world units instead.
  const float cx = m[0] * world.x + m[4] * world.y + m[8] * world.z + m[12];
  const float cy = m[1] * world.x + m[5] * world.y + m[9] * world.z + m[13];
  const float cw = m[3] * world.x + m[7] * world.y + m[11] * world.z + m[15];
  // Negative for a point behind the camera. Callers must check it, because dividing by a negative
  // cw still gives x and y, mirrored through the centre.
  const float depth = Vec3::Dot(world - v.position, v.forward);
  // The point lies in the camera's own plane, where the perspective divide has no finite answer.
  if (std::fabs(cw) < 1e-9f) return {0, 0, depth};
  const float nx = cx / cw, ny = cy / cw;
  // Maps -1..1 onto the viewport: with a viewport 1920 wide starting at 0, nx = 0.5 gives 0.75 *
  // 1920 = 1440.
  return {static_cast<float>(v.viewport[0]) + (nx * 0.5f + 0.5f) * static_cast<float>(v.viewport[2]),
          static_cast<float>(v.viewport[1]) + (ny * 0.5f + 0.5f) * static_cast<float>(v.viewport[3]), depth};
}

// Returns the first enabled camera tagged "MainCamera", or null if there is none. It searches anew
// on each call, so a caller that needs it often should keep the result for the frame.
Camera* Camera::main() {
  Camera* found = nullptr;
  // Creation order, as the type queries: the same answer with and without a renderer.
  runtime_detail::ForEachActiveComponent(
      [](Component& c, void* ctx) {
        auto** f = static_cast<Camera**>(ctx);
        // Once a camera is found, the remaining components fall through here. A tagged component
        // that isn't a Camera makes the cast below give null, so the search simply goes on.
        if (*f || !c.enabled() || !c.CompareTag("MainCamera")) return;
        *f = dynamic_cast<Camera*>(&c);
      },
      &found);
  return found;
}

void Camera::OnEnable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Add(*this);
}
void Camera::OnDisable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Remove(*this);
}
void Light::OnEnable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Add(*this);
}
void Light::OnDisable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Remove(*this);
}
void TextMesh::OnEnable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Add(*this);
}
void TextMesh::OnDisable() {
  if (RenderSystem* rs = RenderSystem::active()) rs->Remove(*this);
}

// ---------------------------------------------------------------------------
// Graphics

void Graphics::Blit(const RenderImage& source, const RenderImage& destination) {
  if (RenderSystem* rs = RenderSystem::active()) rs->Blit(source, destination, nullptr);
}

void Graphics::Blit(const RenderImage& source, const RenderImage& destination, const Material& material) {
  // Passes the address of the caller's material, where the overload above passes null for a blit
  // without one.
  if (RenderSystem* rs = RenderSystem::active()) rs->Blit(source, destination, &material);
}

// ---------------------------------------------------------------------------
// RenderSettings

namespace {
// Both helpers ask for the current presentation on each call and keep no reference, so the
// settings follow whichever presentation is current.
render::Environment& Env() { return CurrentPresentation().environment; }
render::DisplayState& Display() { return CurrentPresentation().display; }
}  // namespace

bool RenderSettings::fog() { return Env().fog; }
void RenderSettings::SetFog(bool on) { Env().fog = on; }
FogMode RenderSettings::fogMode() { return Env().fogMode; }
void RenderSettings::SetFogMode(FogMode mode) { Env().fogMode = mode; }
Color RenderSettings::fogColor() { return Env().fogColor; }
void RenderSettings::SetFogColor(Color c) { Env().fogColor = c; }
float RenderSettings::fogDensity() { return Env().fogDensity; }
// Negative densities are stored as 0.
void RenderSettings::SetFogDensity(float density) { Env().fogDensity = std::max(density, 0.0f); }
float RenderSettings::fogStartDistance() { return Env().fogStart; }
float RenderSettings::fogEndDistance() { return Env().fogEnd; }
void RenderSettings::SetFogDistances(float start, float end) {
  Env().fogStart = start;
  Env().fogEnd = end;
}
Color RenderSettings::ambientLight() { return Env().ambient; }
void RenderSettings::SetAmbientLight(Color c) { Env().ambient = c; }

// ---------------------------------------------------------------------------
// Screen, QualitySettings, Cursor

int Screen::width() { return Display().width; }
int Screen::height() { return Display().height; }
std::vector<Resolution> Screen::resolutions() { return Display().resolutions; }

Resolution Screen::currentResolution() {
  const auto& d = Display();
  // 60 stands when no listed mode has the current size. If several do, the last one wins:
  // 1920x1080 at 60 followed by 1920x1080 at 144 reports 144.
  int refresh = 60;
  for (const Resolution& r : d.resolutions)
    if (r.width == d.width && r.height == d.height) refresh = r.refreshRate;
  return {d.width, d.height, refresh};
}

void Screen::SetResolution(int width, int height, bool fullScreen) {
  auto& d = Display();
  // A refused size leaves the whole display state as it was, the full-screen flag included.
  if (width <= 0 || height <= 0) {
    Log::Warning("RENDER: resolution " + std::to_string(width) + "x" + std::to_string(height) + " refused");
    return;
  }
  if (d.driver) {
    d.driver->ApplyMode(width, height, fullScreen);  // reports the size it got
  } else {
    // Without a driver nobody reports a size back, so the requested one is taken as granted.
    d.width = width;
    d.height = height;
  }
  d.fullScreen = fullScreen;
}

bool Screen::fullScreen() { return Display().fullScreen; }

void Screen::SetFullScreen(bool on) {
  auto& d = Display();
  // Avoids a needless mode switch when nothing changes.
  if (d.fullScreen == on) return;
  d.fullScreen = on;
  if (d.driver) d.driver->ApplyMode(d.width, d.height, on);
}

int QualitySettings::vSyncCount() { return Display().vSyncCount; }
void QualitySettings::SetVSyncCount(int count) {
  auto& d = Display();
  // The driver gets the clamped count, not the request: 9 is stored and applied as 4.
  d.vSyncCount = std::clamp(count, 0, 4);
  if (d.driver) d.driver->ApplyVSync(d.vSyncCount);
}
int QualitySettings::antiAliasing() { return Display().antiAliasing; }
// Only the range is limited; 3 stays 3. 0 and 1 both mean no anti-aliasing to a pass.
void QualitySettings::SetAntiAliasing(int samples) { Display().antiAliasing = std::clamp(samples, 0, 16); }
int QualitySettings::effectsQuality() { return Display().effectsQuality; }
void QualitySettings::SetEffectsQuality(int level) { Display().effectsQuality = std::clamp(level, 0, 2); }
float QualitySettings::brightness() { return Display().brightness; }
// This becomes the passes' exposure, so the lower bound keeps a setting of 0 from blacking out the
// picture.
void QualitySettings::SetBrightness(float value) { Display().brightness = std::clamp(value, 0.25f, 3.0f); }
int QualitySettings::masterTextureLimit() { return Display().textureLimit; }
void QualitySettings::SetMasterTextureLimit(int limit) { Display().textureLimit = std::clamp(limit, 0, 8); }

bool Cursor::visible() { return Display().cursorVisible; }
void Cursor::SetVisible(bool on) {
  auto& d = Display();
  d.cursorVisible = on;
  // ApplyCursor takes visibility and lock mode together, so each setter sends its new value with
  // the stored other one. Without a driver the state is still kept for the getters.
  if (d.driver) d.driver->ApplyCursor(d.cursorVisible, d.lockState);
}
CursorLockMode Cursor::lockState() { return Display().lockState; }
void Cursor::SetLockState(CursorLockMode mode) {
  auto& d = Display();
  d.lockState = mode;
  if (d.driver) d.driver->ApplyCursor(d.cursorVisible, d.lockState);
}
