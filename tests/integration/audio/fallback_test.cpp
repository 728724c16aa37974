// A machine where no sound device opens plays on silently, saying so once.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/audio/audio_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"

namespace {

TEST(AudioFallbackTest, NoDeviceMeansTheSilentBackEndAndOneLine) {
  // A driver list naming nothing OpenAL has: no device can open, on any machine.
  setenv("ALSOFT_DRIVERS", "none-such", 1);
  LogCapture log;
  EngineConfig config;
  config.headless = false;
  Engine engine(config);
  AudioSystem& system = InstallAudio(engine, /*headless=*/false);
  EXPECT_EQ(system.backend().name(), "silent");
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].line, "AUDIO: no sound device could be opened; sound is off");
  EXPECT_EQ(log.records()[0].level, LogLevel::Info) << "a quiet machine is no fault of the game";

  auto& s = GameObject::Create("Speaker").AddComponent<AudioSource>();
  s.SetClip(AudioClips::Get(ClipId::DoorSlide));
  engine.Tick(0.02);
  s.Play();
  engine.Tick(0.02);
  EXPECT_TRUE(s.isPlaying());
}

}  // namespace
