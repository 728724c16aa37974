// The audio system: what the device is asked to play, frame by frame, for what the
// sources say.

#include "audio_fixture.h"
#include "engine/runtime/app_lifecycle.h"

namespace {

using ::testing::SizeIs;

// Drives audio sources through engine frames and compares what they were told with the voices a
// recording back-end holds. Calls on a source change its own state first; the audio system passes
// them to the back-end when a frame runs, so the tests call Frame before looking. The recorder
// adds a map entry on each start and erases it on stop, which makes the map the set of voices
// sounding now. A frame moves playback on by 0.02 s, and the expected offsets and clip endings are
// counted from that.
TEST_F(AudioTest, TheDeviceHearsAFramesChangesInThatFrame) {
  RecordingBackend& rec = InstallRecorder();
  AudioSource& s = NewSource(second.get());
  s.SetVolume(0.5f);
  s.Play();
  EXPECT_THAT(rec.voices, SizeIs(0)) << "nothing before the render phase";
  Frame();
  // Stops the test if no voice started, because begin() of an empty map must not be dereferenced.
  ASSERT_THAT(rec.voices, SizeIs(1));
  const RecordingBackend::Voice& v = rec.voices.begin()->second;
  EXPECT_EQ(v.clip, second.get());
  EXPECT_FLOAT_EQ(v.params.gain, 0.5f);
  EXPECT_FALSE(v.params.spatial);

  s.SetMute(true);
  Frame();
  EXPECT_FLOAT_EQ(rec.voices.begin()->second.params.gain, 0) << "muted, still sounding";
  s.Pause();
  Frame();
  EXPECT_TRUE(rec.voices.begin()->second.paused);
  s.UnPause();
  Frame();
  EXPECT_FALSE(rec.voices.begin()->second.paused);
  // Fifty frames of 0.02 s are the clip's whole 1.0 s, on top of what has already played, so the
  // voice must have ended by now.
  Frames(50);
  EXPECT_THAT(rec.voices, SizeIs(0)) << "the device's voice ends with the clip";
  EXPECT_EQ(engine.GetSystem<AudioSystem>()->soundingSources(), 0u);
}

TEST_F(AudioTest, PlayingAgainStartsTheDevicesVoiceOver) {
  RecordingBackend& rec = InstallRecorder();
  AudioSource& s = NewSource(second.get());
  s.Play();
  Frames(10);
  s.Play();
  Frame();
  // Each start gets a new id, so two starts with one voice left mean that the first voice was
  // stopped and not left to overlap.
  EXPECT_EQ(rec.starts, 2);
  ASSERT_THAT(rec.voices, SizeIs(1));
  // Played between frames, so one frame in by the render phase; not 0.22 s.
  EXPECT_NEAR(rec.voices.begin()->second.offset, 0.02, 1e-6);
}

TEST_F(AudioTest, AVoicePausedBeforeTheDeviceHeardItStartsWhenLetGo) {
  RecordingBackend& rec = InstallRecorder();
  AudioSource& s = NewSource(second.get());
  s.Play();
  s.Pause();
  Frames(5);
  EXPECT_THAT(rec.voices, SizeIs(0));
  s.UnPause();
  Frame();
  ASSERT_THAT(rec.voices, SizeIs(1));
  // Five paused frames add nothing; the single frame after UnPause gives 1 x 0.02 s.
  EXPECT_NEAR(rec.voices.begin()->second.offset, 0.02, 1e-6) << "from where it was held";
  EXPECT_FALSE(rec.voices.begin()->second.paused);
}

TEST_F(AudioTest, OneShotsAskedForEveryFrameStayBounded) {
  RecordingBackend& rec = InstallRecorder();
  AudioSource& s = NewSource(second.get());
  s.Play();
  // The shots are 0.02 s apart, so the first is about 0.4 s into its 1.0 s clip at the end. None
  // has run out, and only the limit can keep the count down.
  for (int i = 0; i < 20; ++i) {
    s.PlayOneShot(second.get(), 0.5f);
    Frame();
  }
  EXPECT_THAT(rec.voices, SizeIs(1 + AudioSource::kMaxOneShots));
  int oneShots = 0;
  for (const auto& [id, v] : rec.voices) oneShots += v.params.gain == 0.5f;
  EXPECT_EQ(oneShots, AudioSource::kMaxOneShots);
}

TEST_F(AudioTest, SpatialVoicesCarryTheirPlaceAndTheListenerFollowsTheCamera) {
  RecordingBackend& rec = InstallRecorder();
  auto& cam = GameObject::Create("Camera");
  cam.AddComponent<AudioListener>();
  cam.transform().SetPosition({1, 13, 2});
  // A yaw of 90 degrees turns forward from +Z to +X, hence the (1, 0, 0) expected of the listener.
  cam.transform().SetEulerAngles({0, 90, 0});
  AudioSource& s = NewSource(second.get(), "Monster");
  s.SetSpatial(true);
  s.SetDistances(12, 400);
  s.transform().SetPosition({50, 0, -3});
  s.SetLoop(true);
  s.Play();
  Frame();
  const VoiceParams& p = rec.voices.begin()->second.params;
  EXPECT_TRUE(p.spatial);
  EXPECT_TRUE(p.loop);
  EXPECT_EQ(p.position, Vec3(50, 0, -3));
  EXPECT_FLOAT_EQ(p.minDistance, 12);
  EXPECT_FLOAT_EQ(p.maxDistance, 400);
  EXPECT_EQ(rec.listener.position, Vec3(1, 13, 2));
  EXPECT_EQ(rec.listener.forward, Vec3(1, 0, 0));

  s.transform().SetPosition({0, 0, 0});
  Frame();
  EXPECT_EQ(rec.voices.begin()->second.params.position, Vec3(0, 0, 0)) << "a moving source is followed";
}

TEST_F(AudioTest, ASourceThatGoesTakesItsVoicesWithIt) {
  RecordingBackend& rec = InstallRecorder();
  AudioSource& s = NewSource(second.get());
  // A looping voice never ends by itself and the one-shot has most of its second left, so an empty
  // map later can only come from the source's removal.
  s.SetLoop(true);
  s.Play();
  s.PlayOneShot(second.get());
  Frame();
  ASSERT_THAT(rec.voices, SizeIs(2));
  Destroy(s.gameObject());
  Frame();
  EXPECT_THAT(rec.voices, SizeIs(0));
  EXPECT_EQ(engine.GetSystem<AudioSystem>()->soundingSources(), 0u);
}

TEST_F(AudioTest, AClipThatGoesWhilePlayingIsSilencedAndForgotten) {
  RecordingBackend& rec = InstallRecorder();
  auto doomed = MakeClip("doomed", 5);
  AudioSource& s = NewSource(doomed.get());
  s.Play();
  Frame();
  ASSERT_THAT(rec.voices, SizeIs(1));
  // Kept for comparing addresses only; the clip is destroyed on the next line.
  const AudioClip* gone = doomed.get();
  doomed.reset();
  // No frame runs in between: the voice must be stopped during the clip's destruction, before its
  // samples are gone.
  EXPECT_THAT(rec.voices, SizeIs(0));
  EXPECT_THAT(rec.forgotten, ::testing::ElementsAre(gone));
  EXPECT_FALSE(s.isPlaying());
  Frame();
}

TEST_F(AudioTest, HeadlessInstallsTheSilentBackEndWithoutALine) {
  AudioSystem& system = InstallAudio(engine, /*headless=*/true);
  EXPECT_EQ(system.backend().name(), "silent");
  EXPECT_EQ(AudioSystem::current(), &system);
  EXPECT_EQ(log.records().size(), 0u);
  AudioSource& s = NewSource(AudioClips::Get(ClipId::Land));
  s.Play();
  Frame();
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(system.soundingSources(), 1u);
}

TEST_F(AudioTest, OutOfSightEveryVoiceIsHeldAndNothingStartsUntilTheGameIsBack) {
  RecordingBackend& rec = InstallRecorder();
  AudioSource& music = NewSource(second.get(), "Music");
  music.SetLoop(true);
  music.Play();
  Frame();
  ASSERT_THAT(rec.voices, SizeIs(1));
  // The id is kept to show that the same voice is held and resumed; at() throws if it was stopped
  // and started anew.
  const uint32_t voice = rec.voices.begin()->first;

  AppLifecycle::Inject(AppEvent::DidEnterBackground);
  Frame();
  EXPECT_TRUE(rec.voices.at(voice).paused);
  EXPECT_TRUE(engine.GetSystem<AudioSystem>()->devicePaused());
  AudioSource& scream = NewSource(tenth.get(), "Scream");
  scream.Play();
  // Three frames are 0.06 s, less than the clip's 0.1 s, so the missing start is not due to the
  // clip having run out.
  Frames(3);
  EXPECT_EQ(rec.starts, 1) << "nothing new sounds out of sight";
  EXPECT_TRUE(rec.voices.at(voice).paused);

  AppLifecycle::Inject(AppEvent::DidEnterForeground);
  Frame();
  EXPECT_FALSE(rec.voices.at(voice).paused) << "the music goes on";
  EXPECT_FALSE(engine.GetSystem<AudioSystem>()->devicePaused());
}

TEST_F(AudioTest, LowMemoryLetsTheDeviceDropIdleClipsAndSaysHowMuch) {
  RecordingBackend& rec = InstallRecorder();
  AppLifecycle::Inject(AppEvent::LowMemory);
  Frame();
  EXPECT_EQ(rec.releases, 1);
  // The recorder reports 4096 bytes released, and 4096 / 1024 = 4 KiB.
  EXPECT_TRUE(log.Contains("AUDIO: low memory: 4 KiB"));
}

}  // namespace
