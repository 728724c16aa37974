/*
 * Draws a frame through OpenGL 3.3 or OpenGL ES 3.0: meshes and text go to the window or an
 * offscreen picture, and pictures are then copied on through image-effect shaders. BeginFrame,
 * then passes (BeginPass, Draw and DrawText, EndPass) with Blits between them, then EndFrame is
 * the order the state tracking counts on. A draw picks a shader program by surface kind, fog and
 * lights, builds it if it is new, and writes the pass's uniforms to it once a pass. Meshes,
 * textures and pictures are known outside by their index in a table plus one, so 0 means none. A
 * GL context must be current for all of it.
 */
#include "engine/render/gl_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/gl_shaders.h"
#include "engine/render/textures.h"
#include "engine/render/uniforms.h"
#include "platform/log.h"

namespace render {

namespace {

// A uniform as the linked program reports it, so that effect parameters can be matched by name and
// sent with the call that fits the type.
struct ActiveUniform {
  std::string name;
  GLint location = -1;
  GLenum type = 0;
  GLint size = 1;
};

// A linked program with what is known of its uniforms. An id of 0 means there is no usable
// program; the locations hold nothing meaningful until Link has filled them.
struct Program {
  GLuint id = 0;
  GLint locations[static_cast<size_t>(Uniform::Count)];
  std::vector<ActiveUniform> active;  // every uniform, for image-effect parameters
  // Uniform values stay with a program when another one is used, so comparing this with the
  // backend's pass number shows whether they are stale. It starts at 0 while the first pass is
  // number 1, so a new program gets its values on first use.
  uint64_t passSerial = 0;            // the pass whose uniforms it holds
  int nextUnit = 1;                   // effect samplers after _MainTex
  bool effect = false;                // an image effect: takes no pass uniforms
};

// What goes in front of every shader source on `api`: its version line and, on ES,
// whose fragment shaders have no default float precision, the precisions.
std::string ShaderPrelude(GlApi api) {
  if (api == GlApi::Desktop33) return "#version 330 core\n";
  // highp throughout, as the desktop has it: the grain's noise, the fog's distances and
  // the lights' falloff band visibly at mediump, and every ES 3.0 device has highp in
  // fragment shaders.
  return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n";
}

// Returns 0 and fills `error` when the source does not compile; otherwise the caller owns the
// shader.
GLuint Compile(GLenum kind, const std::string& prelude, const std::string& source, std::string& error) {
  const GLuint s = glCreateShader(kind);
  // Two strings rather than one joined text: GLSL wants the version line before anything else, so
  // the prelude has to come first and the source must not carry a version of its own.
  const char* text[] = {prelude.c_str(), source.c_str()};
  glShaderSource(s, 2, text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader does not compile: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Compiles both stages, links them and records where the uniforms are. On false `error` holds the
// driver's log and `p` must not be drawn with.
bool Link(Program& p, const std::string& prelude, const std::string& vertex, const std::string& fragment,
          std::string& error) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, prelude, vertex, error);
  if (!vs) return false;
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, prelude, fragment, error);
  if (!fs) {
    glDeleteShader(vs);
    return false;
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  // An attached shader is only marked for deletion here and goes away with the program, so nobody
  // has to keep the two names.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
    error = std::string("program does not link: ") + log;
    return false;
  }
  // A uniform that this program lacks, or that the compiler dropped as unused, gets -1, which
  // ProgramSink skips. One Uniform list can thus serve programs that each read only part of it.
  for (size_t i = 0; i < static_cast<size_t>(Uniform::Count); ++i)
    p.locations[i] = glGetUniformLocation(p.id, Info(static_cast<Uniform>(i)).name);
  GLint count = 0;
  glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128] = {};
    GLsizei length = 0;
    ActiveUniform u;
    glGetActiveUniform(p.id, static_cast<GLuint>(i), sizeof name, &length, &u.size, &u.type, name);
    u.name.assign(name, static_cast<size_t>(length));
    // Arrays are reported with their first element, so "name[0]" is kept as "name". The plain name
    // still gives the location of element 0.
    if (auto bracket = u.name.find('['); bracket != std::string::npos) u.name.resize(bracket);
    u.location = glGetUniformLocation(p.id, u.name.c_str());
    p.active.push_back(std::move(u));
  }
  return true;
}

// Passes uniform values on to one program. glUniform calls act on the program in use, not on a
// named one, so Use must have run for the same program before a sink writes.
class ProgramSink final : public UniformSink {
 public:
  explicit ProgramSink(const Program& p) : p_(p) {}
  void SetInt(Uniform u, int value) override {
    const GLint loc = p_.locations[static_cast<size_t>(u)];
    if (loc >= 0) glUniform1i(loc, value);
  }
  // `count` is the number of array elements, not of floats: two Vec3 values are a count of 2 with
  // six floats in `v`. The uniform's declared type picks the call.
  void SetFloats(Uniform u, std::span<const float> v, int count) override {
    const GLint loc = p_.locations[static_cast<size_t>(u)];
    if (loc < 0) return;
    switch (Info(u).type) {
      case UniformType::Int: break;
      case UniformType::Float: glUniform1fv(loc, count, v.data()); break;
      case UniformType::Vec3: glUniform3fv(loc, count, v.data()); break;
      case UniformType::Vec4: glUniform4fv(loc, count, v.data()); break;
      // GL_FALSE sends the matrix as it lies in memory, which GL reads column by column.
      case UniformType::Mat3: glUniformMatrix3fv(loc, count, GL_FALSE, v.data()); break;
      case UniformType::Mat4: glUniformMatrix4fv(loc, count, GL_FALSE, v.data()); break;
    }
  }

 private:
  const Program& p_;
};

// A vao of 0 marks a free slot in the mesh table; `count` is the number of indices, not of
// triangles.
struct GlMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
};

// An offscreen picture. Its colour is a texture because Blit samples it afterwards, while the
// depth is never read by a shader here and can be a renderbuffer.
struct Image {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0;
  bool inUse = false;
};

// The one multisampled target, shared by the passes that ask for samples and rebuilt when size,
// sample count or format differ. It cannot be sampled like an Image; EndPass resolves it into the
// real target.
struct Multisample {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0, samples = 0;
  GLenum format = 0;
};

class GlBackend final : public RenderBackend {
 public:
  bool Init(std::string& error) {
    const GlApi api = CurrentGlApi();
    prelude_ = ShaderPrelude(api);
    screenFormat_ = ScreenFormat(api);
    // BuildSurface stores programs by index, so the table needs its full size before the first one
    // is built.
    surfaces_.resize(kSurfaceVariants);
    // The richest variants now, so that a shader that does not build stops the start
    // rather than a frame later on; the rest are built when first drawn.
    if (!BuildSurface({SurfaceShader::Lit, 1, 3, kMaxPointLights, kMaxSpotLights, 1, 1}, error)) return false;
    if (!BuildSurface({SurfaceShader::Unlit, 2, 1, 0, 0, 0}, error)) return false;
    if (!Link(text_, prelude_, shaders::kTextVertex, shaders::kTextFragment, error)) return false;
    if (!Link(copy_, prelude_, shaders::kEffectVertex, shaders::kCopyFragment, error)) return false;
    if (!Link(glitch_, prelude_, shaders::kEffectVertex, shaders::kGlitchFragment, error)) return false;
    if (!BuildSurface({SurfaceShader::Halo, 0, 3, 0, 0, 0}, error)) return false;
    // Set before any Use: an image effect draws outside a pass, and the flag keeps Use from
    // writing pass uniforms to it.
    for (Program* p : {&copy_, &glitch_}) p->effect = true;
    // A sampler's unit is set once, as the program keeps it. This goes round Use, which does no
    // harm because current_ is null at this point and the next Use binds its program anyway.
    glUseProgram(text_.id);
    glUniform1i(glGetUniformLocation(text_.id, "u_atlas"), 0);

    // The core profile draws nothing without a vertex array bound, even when the shader reads no
    // attributes, so Blit needs this empty one.
    glGenVertexArrays(1, &emptyVao_);
    glGenVertexArrays(1, &textVao_);
    glGenBuffers(1, &textVbo_);
    glBindVertexArray(textVao_);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo_);
    glEnableVertexAttribArray(0);
    // The offsets must match TextVertex: three floats from byte 0, two from byte 12 and four from
    // byte 20. A field moved or added there has to be followed here.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TextVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(TextVertex), reinterpret_cast<void*>(20));
    glBindVertexArray(0);

    // Image effects without a map of their own read a flat one: no displacement.
    TextureData grey;
    grey.width = grey.height = 1;
    grey.pixels = {128, 128, 128, 255};
    grey.mipmaps = false;
    // Both built-in textures go through CreateTexture, so they take the first two ids and the
    // destructor frees them with the rest.
    greyTexture_ = CreateTexture(grey);
    detailTexture_ = CreateTexture(MakeDetailTexture());
    return true;
  }

  // Each delete is a GL call, so the context has to outlive the backend.
  ~GlBackend() override {
    for (GlMesh& m : meshes_) DeleteMesh(m);
    for (GLuint t : textures_)
      if (t) glDeleteTextures(1, &t);
    for (Image& i : images_) DeleteImage(i);
    DeleteMultisample();
    for (auto& p : surfaces_)
      if (p && p->id) glDeleteProgram(p->id);
    for (Program* p : {&text_, &copy_, &glitch_})
      if (p->id) glDeleteProgram(p->id);
    glDeleteVertexArrays(1, &emptyVao_);
    glDeleteVertexArrays(1, &textVao_);
    glDeleteBuffers(1, &textVbo_);
  }

  // Uploads the vertices and indices once and returns the mesh's id. The data is copied by GL, so
  // the caller may drop its arrays afterwards.
  MeshId CreateMesh(const MeshData& data) override {
    GlMesh m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)), data.vertices.data(),
                 GL_STATIC_DRAW);
    // The index buffer's binding is part of the vertex array, so it must be bound while m.vao is;
    // Draw then needs to bind nothing but the vao.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
    glEnableVertexAttribArray(3);
    // Four bytes scaled to 0..1, so 255 reaches the shader as 1.0. The offsets 0, 12, 24 and 32
    // must follow the layout of Vertex.
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(32));
    // Unbound so that a later index-buffer binding does not end up in this mesh's vertex array.
    glBindVertexArray(0);
    m.count = static_cast<GLsizei>(data.indices.size());
    // The first freed slot is taken again: with ids 1 to 3 in use, destroying 2 makes the next
    // mesh number 2. An id kept after DestroyMesh may therefore come to mean another mesh.
    for (size_t i = 0; i < meshes_.size(); ++i) {
      if (!meshes_[i].vao) {
        meshes_[i] = m;
        return static_cast<MeshId>(i + 1);
      }
    }
    meshes_.push_back(m);
    return static_cast<MeshId>(meshes_.size());
  }

  void DestroyMesh(MeshId id) override {
    if (id == 0 || id > meshes_.size()) return;
    DeleteMesh(meshes_[id - 1]);
  }

  TextureId CreateTexture(const TextureData& data) override {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Rows are tightly packed. With GL's default alignment of 4, an R8 picture 5 pixels wide would
    // be read as 8 bytes a row and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (data.format == PixelFormat::R8) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, data.width, data.height, 0, GL_RED, GL_UNSIGNED_BYTE, data.pixels.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, data.width, data.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   data.pixels.data());
    }
    const GLint wrap = data.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (data.mipmaps) {
      // The levels are made from the picture just uploaded, so this has to follow glTexImage2D.
      glGenerateMipmap(GL_TEXTURE_2D);
      // One mip level per pixel: cheaper for Mesa's software rasteriser than blending two,
      // and the seams between levels are lost in the dark and the fog.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    } else {
      // GL's default filter expects mip levels, and a texture that lacks them would count as
      // incomplete and sample as black.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    textures_.push_back(t);
    return static_cast<TextureId>(textures_.size());
  }

  // The slot is emptied but, unlike a mesh's, not handed out again, because CreateTexture appends.
  // Unknown ids and a second call for the same id do nothing.
  void DestroyTexture(TextureId id) override {
    if (id == 0 || id > textures_.size() || !textures_[id - 1]) return;
    glDeleteTextures(1, &textures_[id - 1]);
    textures_[id - 1] = 0;
  }

  // Gives all offscreen pictures back to the pool, so a RenderImage may be held only until the
  // next frame begins. The size kept here is also that of passes and reads that go to the window.
  void BeginFrame(int width, int height) override {
    screenWidth_ = width;
    screenHeight_ = height;
    for (Image& i : images_) i.inUse = false;
  }

  // Hands out a free picture of exactly this size or makes one. Two of the same size held at once
  // are two pictures, both reused next frame. A reused one still holds its old contents, and the
  // pool shrinks only when the backend is destroyed.
  RenderImage AcquireImage(int width, int height) override {
    for (size_t i = 0; i < images_.size(); ++i) {
      Image& img = images_[i];
      if (!img.inUse && img.width == width && img.height == height) {
        img.inUse = true;
        return {static_cast<uint32_t>(i + 1), width, height};
      }
    }
    Image img;
    img.width = width;
    img.height = height;
    img.inUse = true;
    glGenTextures(1, &img.color);
    glBindTexture(GL_TEXTURE_2D, img.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // This texture has a single level, so the default filter, which wants mip levels, must be
    // replaced before it can be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &img.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, img.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &img.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, img.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, img.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, img.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Error("RENDER: an offscreen picture of " + std::to_string(width) + "x" + std::to_string(height) +
                 " is not complete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    images_.push_back(img);
    return {static_cast<uint32_t>(images_.size()), width, height};
  }

  // Chooses the target, clears it and sets the state that Draw and DrawText take for granted. Use,
  // SurfaceFor and EndPass read the copy of the parameters kept here.
  void BeginPass(const PassParams& pass) override {
    // A new number makes each program's pass uniforms stale at once, without visiting the
    // programs.
    ++passSerial_;
    pass_ = pass;
    targetFbo_ = FboOf(pass.target);
    const int tw = pass.target.id ? pass.target.width : screenWidth_;
    const int th = pass.target.id ? pass.target.height : screenHeight_;
    multisampled_ = pass.samples > 1;
    if (multisampled_) {
      // Resolved by a blit, which ES allows only between buffers of one format: the
      // screen's own (often without alpha) or our pictures' RGBA8.
      EnsureMultisample(tw, th, pass.samples, pass.target.id ? GL_RGBA8 : screenFormat_);
      glBindFramebuffer(GL_FRAMEBUFFER, ms_.fbo);
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
    }
    glViewport(pass.viewport[0], pass.viewport[1], pass.viewport[2], pass.viewport[3]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(pass.viewport[0], pass.viewport[1], pass.viewport[2], pass.viewport[3]);
    // glClear obeys the write masks, so they are opened before the clear; with depth writes off
    // the old depth would stay.
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (pass.clear == CameraClearFlags::SolidColor) {
      glClearColor(pass.background.r, pass.background.g, pass.background.b, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (pass.clear == CameraClearFlags::Depth) {
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    // The scissor only keeps the clear inside the camera's viewport; the viewport itself
    // bounds the draws, and the software rasteriser clips every triangle against an
    // enabled scissor rectangle.
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Our meshes turn clockwise on screen when seen from outside (backend.h).
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    // The grime map of world-mapped surfaces stays on its unit for the whole pass.
    BindTexture(kDetailUnit, detailTexture_);
    blending_ = false;
    // Forgets which program is bound, so the first Use of the pass binds one for certain.
    current_ = nullptr;
  }

  // Draws one mesh. Unknown, destroyed and empty meshes are skipped, as are surfaces whose program
  // did not build.
  void Draw(const DrawCall& draw) override {
    if (draw.mesh == 0 || draw.mesh > meshes_.size()) return;
    const GlMesh& m = meshes_[draw.mesh - 1];
    if (!m.vao || m.count == 0) return;
    // Comes before Use, because building a missing program binds it and changes what GL has in
    // use.
    Program* surface = SurfaceFor(draw);
    if (!surface) return;
    Program& p = *surface;
    Use(p);
    ProgramSink sink(p);
    WriteDrawUniforms(draw, sink);
    // The program's spare light slots must add nothing.
    const int points = draw.surface.shader == SurfaceShader::Lit ? draw.lights.pointCount : 0;
    const int bucket = draw.surface.shader == SurfaceShader::Lit ? PointBucket(points) : 0;
    // Three lights run in the four-light program, so points is 3, bucket is 4 and one black colour
    // goes to slot 3. Without it the slot would keep whatever an earlier draw with the same
    // program left there.
    if (bucket > points) {
      static constexpr float kDark[3 * kMaxPointLights] = {};
      glUniform3fv(p.locations[static_cast<size_t>(Uniform::PointColor)] + points, bucket - points, kDark);
    }
    // Without a texture unit 0 keeps its old one; SurfaceFor has then picked texture mode 0.
    if (draw.surface.texture) BindTexture(0, draw.surface.texture);
    // Halos come after everything solid (the front-end sorts them last): added on, seen
    // behind what stands in front, hiding nothing.
    const bool halo = draw.surface.shader == SurfaceShader::Halo;
    // Blend state is touched only where halos begin or end, not at every draw.
    if (halo != blending_) {
      blending_ = halo;
      if (halo) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
      } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
      }
    }
    glBindVertexArray(m.vao);
    // The null pointer is an offset: start at the first index of the buffer held by the vertex
    // array.
    glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
    // Mesa's software rasteriser bins a frame's triangles on this thread and shades them
    // on its own threads only when the frame is flushed; flushing every few draws lets
    // the two overlap instead of running one after the other.
    if (++drawsSinceFlush_ >= kDrawsPerFlush) {
      glFlush();
      drawsSinceFlush_ = 0;
    }
  }

  // Draws ready-made triangles, three vertices each, blended over what is already there. The text
  // is tested against depth but writes none, and shows from both sides as culling is off.
  void DrawText(std::span<const TextVertex> vertices, TextureId atlas) override {
    if (vertices.empty() || !atlas) return;
    Use(text_);
    BindTexture(0, atlas);
    glBindVertexArray(textVao_);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo_);
    const auto bytes = static_cast<GLsizeiptr>(vertices.size_bytes());
    // Grows to the larger of the need and twice the old size: from 1000 bytes, a need of 1200
    // gives 2000 and a need of 5000 gives 5000. Text that grows a little each frame thus seldom
    // reallocates.
    if (bytes > textCapacity_) {
      textCapacity_ = std::max<GLsizeiptr>(bytes, textCapacity_ * 2);
      glBufferData(GL_ARRAY_BUFFER, textCapacity_, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    // Puts back the state Draw expects for solid surfaces. blending_ must be cleared too: after a
    // halo it would still be true, and the next halo would be drawn with blending off.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    blending_ = false;
    glEnable(GL_CULL_FACE);
  }

  // Closes the pass; a multisampled picture reaches its target only here, so nothing may read the
  // target earlier.
  void EndPass() override {
    if (blending_) {
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
      blending_ = false;
    }
    if (multisampled_) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, ms_.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFbo_);
      const int* v = pass_.viewport;
      // The viewport is x, y, width, height, while the blit wants corners: {10, 20, 300, 200}
      // becomes 10, 20 to 310, 220. Source and destination are the same rectangle, since a
      // multisample resolve cannot scale. Only colour is copied; the target's own depth is left as
      // it was.
      glBlitFramebuffer(v[0], v[1], v[0] + v[2], v[1] + v[3], v[0], v[1], v[0] + v[2], v[1] + v[3], GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
      multisampled_ = false;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Draws a picture over a viewport of another picture or, with destination id 0, of the window.
  // An unknown shader name falls back to a plain copy and is logged once, not every frame.
  void Blit(const BlitParams& b) override {
    if (b.source.id == 0 || b.source.id > images_.size()) return;
    Program* p = &copy_;
    if (b.shader && *b.shader != "Copy") {
      if (*b.shader == "Glitch") {
        p = &glitch_;
      } else if (!warnedShader_) {
        warnedShader_ = true;
        Log::Warning("RENDER: no image-effect shader named \"" + *b.shader + "\"; the picture is copied");
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, FboOf(b.destination));
    glViewport(b.viewport[0], b.viewport[1], b.viewport[2], b.viewport[3]);
    // Nothing of the earlier state is put back afterwards; BeginPass sets depth, culling and
    // blending anew.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    Use(*p);
    glActiveTexture(GL_TEXTURE0);
    // Bound directly, because a picture's colour texture is not in textures_ and has no TextureId
    // for BindTexture.
    glBindTexture(GL_TEXTURE_2D, images_[b.source.id - 1].color);
    // Defaults first, then the material's values over them. The program remembers its uniforms, so
    // a parameter set in the last blit and missing in this one would otherwise linger.
    SetEffectDefaults(*p, b);
    for (const EffectParam& e : b.params) ApplyEffectParam(*p, e);
    glBindVertexArray(emptyVao_);
    // One triangle without vertex data; the vertex shader has only the vertex number to work from.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    // SetEffectDefaults can leave the flat map's unit active, and code that binds a texture
    // without choosing a unit expects unit 0.
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Copies the window's back buffer, so it has to run before the buffers are swapped. Rows come
  // bottom first, as GL stores them. False means an empty window or a pending GL error.
  bool ReadScreen(std::vector<uint8_t>& rgba, int& width, int& height) override {
    width = screenWidth_;
    height = screenHeight_;
    if (width <= 0 || height <= 0) return false;
    rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return glGetError() == GL_NO_ERROR;
  }

  void EndFrame() override {
    // Asking clears the error flag, so it is asked every frame even after the one message has been
    // logged.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR && !warnedError_) {
      warnedError_ = true;
      Log::Error("RENDER: OpenGL error " + std::to_string(e) + " in this frame");
    }
  }

 private:
  // 0 is the window's own framebuffer, which is also what an id outside the table gives.
  GLuint FboOf(const RenderImage& image) const {
    if (image.id == 0 || image.id > images_.size()) return 0;
    return images_[image.id - 1].fbo;
  }

  // Makes `p` current and brings its pass uniforms up to date. A program used ten times in one
  // pass is written once, and again on its first use in the next pass.
  void Use(Program& p) {
    if (current_ != &p) {
      glUseProgram(p.id);
      current_ = &p;
    }
    if (p.passSerial != passSerial_ && !p.effect) {
      ProgramSink sink(p);
      WritePassUniforms(pass_, sink);
      p.passSerial = passSerial_;
    }
  }

  void BindTexture(int unit, TextureId id) {
    if (id == 0 || id > textures_.size()) return;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, textures_[id - 1]);
    // Unit 0 is left active by convention; CreateTexture and AcquireImage bind without selecting a
    // unit.
    glActiveTexture(GL_TEXTURE0);
  }

  // The name must be without brackets, as Link stores it; null when the shader has no such
  // uniform.
  const ActiveUniform* Find(const Program& p, const std::string& name) const {
    for (const ActiveUniform& u : p.active)
      if (u.name == name) return &u;
    return nullptr;
  }

  // What the effect's shader reads when the material sets nothing: no flips, no
  // displacement, no colour split.
  void SetEffectDefaults(Program& p, const BlitParams& b) {
    for (const ActiveUniform& u : p.active) {
      // _MainTex is itself a sampler, so its name has to be tested before the sampler type, or it
      // would get the flat map instead of the picture.
      if (u.name == "_MainTex") {
        glUniform1i(u.location, 0);
      } else if (u.type == GL_SAMPLER_2D) {
        // A unit of its own, so that a parameter's texture never takes its place.
        glActiveTexture(GL_TEXTURE0 + kFlatUnit);
        glBindTexture(GL_TEXTURE_2D, textures_[greyTexture_ - 1]);
        glUniform1i(u.location, kFlatUnit);
      } else if (u.name == "u_texel") {
        // The size of one source pixel in texture coordinates: 1/640 across for a picture 640
        // wide. The max keeps a zero size from dividing by zero.
        glUniform2f(u.location, 1.0f / static_cast<float>(std::max(b.source.width, 1)),
                    1.0f / static_cast<float>(std::max(b.source.height, 1)));
      } else if (u.type == GL_FLOAT) {
        glUniform1f(u.location, u.name == "flip_down" || u.name == "scale" ? 1.0f : 0.0f);
      } else if (u.type == GL_FLOAT_VEC4) {
        glUniform4f(u.location, 0, 0, 0, 0);
      }
    }
    // Starts the hand-out of texture units afresh for this blit, unit 0 being the picture's.
    p.nextUnit = 1;
  }

  // Sets one material value, converted to the type the shader declares. Parameters the shader does
  // not have are ignored, so a material may carry more than its effect reads.
  void ApplyEffectParam(Program& p, const EffectParam& e) {
    const Material::Param& param = *e.param;
    const ActiveUniform* u = Find(p, param.name);
    if (!u || u->location < 0) return;
    const Vec4 v = param.value;
    switch (u->type) {
      case GL_FLOAT: glUniform1f(u->location, v.x); break;
      case GL_FLOAT_VEC2: glUniform2f(u->location, v.x, v.y); break;
      case GL_FLOAT_VEC3: glUniform3f(u->location, v.x, v.y, v.z); break;
      case GL_FLOAT_VEC4: glUniform4f(u->location, v.x, v.y, v.z, v.w); break;
      case GL_INT: glUniform1i(u->location, static_cast<int>(v.x)); break;
      case GL_SAMPLER_2D:
        // Effect textures get units 1 to 6; one beyond that, or without a loaded texture, keeps
        // the flat map. Unit 1 is also the grime map's, which BeginPass binds again for the next
        // pass.
        if (e.texture && e.texture <= textures_.size() && p.nextUnit < kFlatUnit) {
          const int unit = p.nextUnit++;
          glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
          glBindTexture(GL_TEXTURE_2D, textures_[e.texture - 1]);
          glUniform1i(u->location, unit);
          glActiveTexture(GL_TEXTURE0);
        }
        break;
      default: break;
    }
  }

  void EnsureMultisample(int width, int height, int samples, GLenum format) {
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Clamped before the comparison below: asking for 8 samples where 4 is the limit then matches
    // the existing 4-sample buffer instead of rebuilding it each pass.
    samples = std::min(samples, static_cast<int>(maxSamples));
    if (ms_.fbo && ms_.width == width && ms_.height == height && ms_.samples == samples && ms_.format == format) return;
    DeleteMultisample();
    ms_.width = width;
    ms_.height = height;
    ms_.samples = samples;
    ms_.format = format;
    glGenRenderbuffers(1, &ms_.color);
    glBindRenderbuffer(GL_RENDERBUFFER, ms_.color);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    glGenRenderbuffers(1, &ms_.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, ms_.depth);
    // Depth must have the same sample count as colour, or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &ms_.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, ms_.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ms_.color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ms_.depth);
  }

  void DeleteMultisample() {
    if (!ms_.fbo) return;
    glDeleteFramebuffers(1, &ms_.fbo);
    glDeleteRenderbuffers(1, &ms_.color);
    glDeleteRenderbuffers(1, &ms_.depth);
    // The zeroed fbo tells EnsureMultisample that nothing exists and makes a second delete
    // harmless.
    ms_ = {};
  }

  // The window's colour buffer as a sized format, for the multisampled buffer that is
  // resolved onto it.
  static GLenum ScreenFormat(GlApi api) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint alpha = 8;
    // The default framebuffer's back buffer goes by different names in the two APIs; the wrong one
    // is a GL error.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, api == GlApi::Es30 ? GL_BACK : GL_BACK_LEFT,
                                          GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    // A failed query counts as having alpha. Reading the error also takes it off the list, so
    // EndFrame does not report it later.
    if (glGetError() != GL_NO_ERROR) alpha = 8;
    return alpha > 0 ? GL_RGBA8 : GL_RGB8;
  }

  static void DeleteMesh(GlMesh& m) {
    if (!m.vao) return;
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
    // The zeroed vao is what marks the slot as free for CreateMesh and as undrawable for Draw.
    m = {};
  }

  static void DeleteImage(Image& i) {
    glDeleteFramebuffers(1, &i.fbo);
    glDeleteTextures(1, &i.color);
    glDeleteRenderbuffers(1, &i.depth);
    i = {};
  }

  // All that decides which shader source a surface gets; two draws with equal keys share a
  // program.
  struct SurfaceKey {
    SurfaceShader shader;
    int texture;  // TextureMapping
    int fog;      // 0 or FogMode
    int points, spots, directional;
    int grade = 0;  // the film look shaded in (a camera with PostProcessing)
    // Numbers the variants like digits of mixed base, each step multiplying by the number of
    // values the next field can have. Shader value 0, texture 1 and fog 3 give (0 * 3 + 1) * 4 + 3
    // = 7 before lights and grade are folded in. A field beyond its range would land on another
    // variant, so these factors and kSurfaceVariants must change together.
    int Index() const {
      return ((((((static_cast<int>(shader)) * 3 + texture) * 4 + fog) * (kMaxPointLights + 1) + points) *
                   (kMaxSpotLights + 1) +
               spots) *
                  2 +
              directional) *
                 2 +
             grade;
    }
  };
  static constexpr int kDrawsPerFlush = 8;
  static constexpr int kFlatUnit = 7;    // the flat map of effects that set none
  static constexpr int kDetailUnit = 1;  // the surfaces' grime map

  // Point lights come in programs for 0, 1, 2, 4 and 8, so that few programs need
  // building while a level is played; the spare slots of a program are dark.
  static int PointBucket(int count) {
    // Counts outside the range are pulled in first, so -1 gives 0. Then 3 goes to 4, and 5 or more
    // to kMaxPointLights.
    count = std::clamp(count, 0, kMaxPointLights);
    return count <= 2 ? count : (count <= 4 ? 4 : kMaxPointLights);
  }

  // Room for every key, including light counts PointBucket never returns; those slots just stay
  // null.
  static constexpr int kSurfaceVariants = 3 * 3 * 4 * (kMaxPointLights + 1) * (kMaxSpotLights + 1) * 2 * 2;

  // Builds one variant by putting its key in front of the shared source as defines. They belong to
  // the source, not the prelude, so they follow the version line. On failure the table is left
  // alone.
  bool BuildSurface(const SurfaceKey& k, std::string& error) {
    auto p = std::make_unique<Program>();
    const std::string head = "#define TEXTURE_MODE " + std::to_string(k.texture) + "\n#define FOG_MODE " +
                             std::to_string(k.fog) + "\n#define POINT_LIGHTS " + std::to_string(k.points) +
                             "\n#define SPOT_LIGHTS " + std::to_string(k.spots) + "\n#define DIRECTIONAL_LIGHT " +
                             std::to_string(k.directional) + "\n#define GRADE " + std::to_string(k.grade) + "\n";
    const char* body = k.shader == SurfaceShader::Unlit  ? shaders::kUnlitFragment
                       : k.shader == SurfaceShader::Halo ? shaders::kHaloFragment
                                                         : shaders::kLitFragment;
    if (!Link(*p, prelude_, shaders::kSurfaceVertex, head + shaders::kSurfaceCommon + body, error)) return false;
    glUseProgram(p->id);
    glUniform1i(glGetUniformLocation(p->id, "u_texture"), 0);
    glUniform1i(glGetUniformLocation(p->id, "u_detail"), kDetailUnit);
    // The program was bound without Use, so current_ no longer tells the truth; null makes the
    // next Use bind again.
    current_ = nullptr;
    surfaces_[static_cast<size_t>(k.Index())] = std::move(p);
    return true;
  }

  // Finds the program for a draw under the current pass, building it on first need. Null tells
  // Draw to skip the mesh.
  Program* SurfaceFor(const DrawCall& d) {
    SurfaceKey k{d.surface.shader,
                 d.surface.texture ? static_cast<int>(d.surface.mapping) : 0,
                 pass_.fog ? static_cast<int>(pass_.fogMode) : 0,
                 0,
                 0,
                 0};
    // Without a film look the programs leave it out altogether: quality 0 costs nothing.
    if (k.shader != SurfaceShader::Halo) k.grade = pass_.grade == Vec4{} ? 0 : 1;
    // Only lit surfaces count lights; the others keep zeros, so that they share one program
    // whatever lights are near.
    if (k.shader == SurfaceShader::Lit) {
      k.points = PointBucket(d.lights.pointCount);
      k.spots = std::clamp(d.lights.spotCount, 0, kMaxSpotLights);
      k.directional = d.lights.directionalCount > 0 ? 1 : 0;
    }
    // The reference stays good through BuildSurface, which fills this same slot and never resizes
    // the table.
    auto& slot = surfaces_[static_cast<size_t>(k.Index())];
    if (!slot) {
      std::string error;
      if (!BuildSurface(k, error)) {
        Log::Error("RENDER: " + error);
        // An empty program with id 0 stands for a failed build, so the error is logged once rather
        // than at each draw.
        surfaces_[static_cast<size_t>(k.Index())] = std::make_unique<Program>();  // do not try again
      }
    }
    return slot->id ? slot.get() : nullptr;
  }

  std::string prelude_;
  GLenum screenFormat_ = GL_RGBA8;
  // Null where a variant has not been built, a program with id 0 where building it failed.
  std::vector<std::unique_ptr<Program>> surfaces_;
  int drawsSinceFlush_ = 0;
  Program text_, copy_, glitch_;
  // Null means unknown, not that no program is bound.
  Program* current_ = nullptr;
  PassParams pass_;
  uint64_t passSerial_ = 0;
  GLuint targetFbo_ = 0;
  bool multisampled_ = false;
  // True while GL has additive blending on and depth writes off for halos; it must change together
  // with that state.
  bool blending_ = false;
  Multisample ms_;
  std::vector<GlMesh> meshes_;
  std::vector<GLuint> textures_;
  std::vector<Image> images_;
  GLuint emptyVao_ = 0, textVao_ = 0, textVbo_ = 0;
  // Bytes allocated in textVbo_, which only grow.
  GLsizeiptr textCapacity_ = 0;
  TextureId greyTexture_ = 0;
  TextureId detailTexture_ = 0;
  int screenWidth_ = 0, screenHeight_ = 0;
  bool warnedShader_ = false;
  bool warnedError_ = false;
};

}  // namespace

// Asks the context that is current, so the answer means nothing before one exists.
GlApi CurrentGlApi() { return epoxy_is_desktop_gl() ? GlApi::Desktop33 : GlApi::Es30; }

// Null with `error` filled when the context is too old or a shader does not build. A backend that
// fails halfway is destroyed here and frees what its tables hold.
std::unique_ptr<RenderBackend> MakeGlBackend(std::string& error) {
  const int version = epoxy_gl_version();
  const bool desktop = CurrentGlApi() == GlApi::Desktop33;
  // The version comes as ten times the major number plus the minor, so 3.3 is 33 and the message
  // splits it again with / 10 and % 10.
  if (version < (desktop ? 33 : 30)) {
    error = std::string(desktop ? "OpenGL 3.3" : "OpenGL ES 3.0") + " is needed; the current context offers " +
            std::to_string(version / 10) + "." + std::to_string(version % 10);
    return nullptr;
  }
  auto backend = std::make_unique<GlBackend>();
  if (!backend->Init(error)) return nullptr;
  return backend;
}

std::string GlRendererName() {
  const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // ES names itself ("OpenGL ES 3.0 Mesa 22.3.6"); the desktop gives only the number.
  const std::string version = v ? v : "?";
  // Strings the driver does not give become "?": with neither, the result is "?, OpenGL ?".
  return std::string(r ? r : "?") + ", " + (version.starts_with("OpenGL") ? "" : "OpenGL ") + version;
}

}  // namespace render
