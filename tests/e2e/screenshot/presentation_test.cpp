// The boot's presentation part: the picture of a chosen frame written to PNG (what
// `spooker --screenshot FILE --frames N` does) and the script step that takes one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/boot_presentation.h"
#include "app/script_runner.h"
#include "engine/render/image_io.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/application.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "xvfb_server.h"

namespace {

// The box is unlit, so its yellow does not depend on a light, and the scene has none.
void Corridor(Scene&) {
  GameObject& eye = GameObject::Create("Main Camera");
  eye.SetTag("MainCamera");
  eye.AddComponent<Camera>().backgroundColor = Color{0.1f, 0.2f, 0.6f};
  GameObject& box = CreatePrimitive(MeshKind::Box, "Box", Material::Unlit(Color{1, 1, 0}));
  box.transform().SetPosition({0, 0, 5});
}

// The process id keeps test processes running at the same time apart, and the tag separates the
// tests within one. The caller removes the folder.
std::filesystem::path TempDir(const char* tag) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("spooker-") + tag + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

TEST(Presentation, WritesThePictureOfTheChosenFrameAndQuits) {
  std::string error;
  XvfbServer xvfb;
  // The display must be up before the engine opens its window, because Start is what sets DISPLAY
  // for this process.
  ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
  const auto dir = TempDir("frame");
  const std::string path = (dir / "frame.png").string();
  {
    // Declared before the engine, so it captures what installing logs and outlives the engine. The
    // block ends both before the file is read back.
    LogCapture log;
    Engine engine;
    PresentationOptions options;
    options.screenshotPath = path;
    options.screenshotFrame = 5;
    Presentation* p = InstallPresentation(engine, options, error);
    ASSERT_NE(p, nullptr) << error;
    engine.SetBuildList({{"Corridor", Corridor}});
    // The loop normally ends at the quit request. The bound of 50 frames turns a missing quit into
    // a failed count below instead of a hang.
    engine.StartAt(0);
    while (!engine.quitRequested() && engine.frameCount() < 50) engine.Tick(0.02);
    EXPECT_EQ(engine.frameCount(), 5u) << "quits once the picture is written";
    EXPECT_FALSE(p->screenshotFailed());
    EXPECT_FALSE(p->windowClosed());
    EXPECT_TRUE(log.Contains("RENDER: llvmpipe")) << "the GL implementation is named in the log";
    EXPECT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 0u);
  }
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(render::ReadPng(path, w, h, rgba));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  // The middle is the yellow box, a corner the camera's blue background.
  const uint8_t* mid = &rgba[(360 * 1280 + 640) * 4];
  // Pixel (5, 5) starts at byte (5 * 1280 + 5) * 4 = 25620.
  const uint8_t* corner = &rgba[(5 * 1280 + 5) * 4];
  EXPECT_GT(mid[0], 200);
  EXPECT_GT(mid[1], 200);
  EXPECT_LT(mid[2], 60);
  // The background's blue of 0.6 is 153 out of 255, so 130 leaves some room for rounding.
  EXPECT_GT(corner[2], 130);
  std::filesystem::remove_all(dir);
}

TEST(Presentation, AScriptStepTakesAScreenshot) {
  std::string error;
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
  const auto dir = TempDir("step");
  const std::string path = (dir / "step.png").string();
  LogCapture log;
  Engine engine;
  ASSERT_NE(InstallPresentation(engine, {}, error), nullptr) << error;
  engine.SetBuildList({{"Corridor", Corridor}});
  engine.StartAt(0);
  ScriptRunner runner;
  // The dump comes after the screenshot, so finishing without failure shows that the script
  // carried on past the picture.
  ASSERT_TRUE(runner.Load(R"([{"wait": 0.1}, {"screenshot": ")" + path + R"("}, {"dump": ["render"]}])", error))
      << error;
  // 100 ticks of 0.02 are 2 seconds of game time, ample for the 0.1 wait. BeforeFrame can finish
  // the script, hence the second check, which spares a needless tick.
  for (int i = 0; i < 100 && !runner.finished(); ++i) {
    runner.BeforeFrame();
    if (!runner.finished()) engine.Tick(0.02);
  }
  EXPECT_TRUE(runner.finished());
  EXPECT_FALSE(runner.failed());
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}

TEST(Presentation, HeadlessRunsDrawNothingAndRefuseScreenshots) {
  std::string error;
  {
    LogCapture log;
    Engine engine;
    PresentationOptions options;
    options.headless = true;
    // A screenshot asked for in the options is refused at once: installing returns null and sets
    // the error. The block ends this engine before the next one is made.
    options.screenshotPath = "never.png";
    EXPECT_EQ(InstallPresentation(engine, options, error), nullptr);
    EXPECT_NE(error.find("--screenshot needs a window"), std::string::npos) << error;
  }
  LogCapture log;
  Engine engine;
  PresentationOptions options;
  options.headless = true;
  // Headless without a screenshot path is a valid setup, so the same call now succeeds.
  Presentation* p = InstallPresentation(engine, options, error);
  ASSERT_NE(p, nullptr) << error;
  engine.SetBuildList({{"Corridor", Corridor}});
  engine.StartAt(0);
  ScriptRunner runner;
  // Loading accepts the step, since only its form is read here. The refusal comes when the step
  // runs.
  ASSERT_TRUE(runner.Load(R"([{"screenshot": "x.png"}])", error)) << error;
  for (int i = 0; i < 5 && !runner.finished(); ++i) {
    runner.BeforeFrame();
    engine.Tick(0.02);
  }
  EXPECT_TRUE(runner.failed());
  EXPECT_FALSE(std::filesystem::exists("x.png"));
  EXPECT_FALSE(p->windowClosed());
  // The components keep their data all the same.
  ASSERT_NE(Camera::main(), nullptr);
  EXPECT_EQ(Camera::main()->backgroundColor, (Color{0.1f, 0.2f, 0.6f}));
}
