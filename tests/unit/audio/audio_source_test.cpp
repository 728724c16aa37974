// AudioSource's state machine: what game code reads back, with no device at all.

#include "audio_fixture.h"
#include "platform/time.h"

namespace {

// Drives a source through its play, pause, loop and one-shot calls and checks only what the source
// reports about itself. Calls such as Play and Stop show in isPlaying() at once, while the
// position moves on with the frames. A frame is 0.02 s, and the clips `second` and `tenth` last 1
// s and 0.1 s, so the frame counts land just short of a clip's end or just past it.
TEST_F(AudioTest, AClipPlaysForItsLengthOnTheUnscaledClock) {
  AudioSource& s = NewSource(second.get());
  EXPECT_FALSE(s.isPlaying());
  s.Play();
  EXPECT_TRUE(s.isPlaying());
  EXPECT_FLOAT_EQ(s.time(), 0);
  Time::SetTimeScale(0);  // a stopped game still hears its sounds out
  Frames(25);
  EXPECT_NEAR(s.time(), 0.5f, 1e-4);
  EXPECT_TRUE(s.isPlaying());
  Frames(26);
  EXPECT_FALSE(s.isPlaying());
  Time::SetTimeScale(1);
}

TEST_F(AudioTest, PitchChangesHowLongAClipLastsFromThePointItChanges) {
  AudioSource& s = NewSource(second.get());
  s.Play();
  Frames(25);  // half played at pitch 1
  // The 0.5 s already played stays as it is; only later frames count double, 0.04 s of clip each.
  s.SetPitch(2);
  Frames(12);  // 0.24 s at twice the speed: 0.98 s in
  EXPECT_TRUE(s.isPlaying());
  EXPECT_NEAR(s.time(), 0.98f, 1e-4);
  // 0.98 s plus one doubled frame is 1.02 s, past the end.
  Frame();
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioTest, ALoopWrapsAndSwitchingLoopOffLetsThePassUnderWayFinish) {
  AudioSource& s = NewSource(second.get());
  s.SetLoop(true);
  s.Play();
  Frames(130);  // 2.6 s
  EXPECT_TRUE(s.isPlaying());
  EXPECT_NEAR(s.time(), 0.6f, 1e-4);
  // The position is 2.6 s less two whole passes, 0.6 s. Loop off must finish that pass: 19 frames
  // reach 0.98 s, two more reach 1.02 s. Comparing the full 2.6 s with the clip's length would end
  // it at once.
  s.SetLoop(false);
  Frames(19);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_NEAR(s.time(), 0.98f, 1e-4);
  Frames(2);
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioTest, PauseHoldsUnPauseGoesOnAndPlayStartsOver) {
  AudioSource& s = NewSource(second.get());
  s.Play();
  Frames(10);
  s.Pause();
  // Two seconds of frames, twice the clip's length, must leave the position at 0.2 s.
  Frames(100);
  EXPECT_FALSE(s.isPlaying());
  EXPECT_NEAR(s.time(), 0.2f, 1e-4);
  s.UnPause();
  Frames(5);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_NEAR(s.time(), 0.3f, 1e-4);
  s.Pause();
  s.Play();
  EXPECT_TRUE(s.isPlaying());
  EXPECT_FLOAT_EQ(s.time(), 0);
}

TEST_F(AudioTest, OneShotsPlayOverTheClipWithoutReplacingItAndStopEndsThemToo) {
  AudioSource& s = NewSource(second.get());
  s.PlayOneShot(tenth.get());
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.clip(), second.get());
  // Six frames are 0.12 s against the clip's 0.1 s.
  Frames(6);  // the one-shot has run out
  EXPECT_FALSE(s.isPlaying());
  s.Play();
  s.PlayOneShot(tenth.get());
  s.Stop();
  EXPECT_FALSE(s.isPlaying());
  s.PlayOneShot(nullptr);
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioTest, ADisabledOrInactiveSourceIsSilent) {
  AudioSource& s = NewSource(second.get());
  s.SetEnabled(false);
  s.Play();
  s.PlayOneShot(tenth.get());
  EXPECT_FALSE(s.isPlaying());

  s.SetEnabled(true);
  s.Play();
  s.SetEnabled(false);  // switching off stops it
  EXPECT_FALSE(s.isPlaying());

  s.SetEnabled(true);
  s.Play();
  s.gameObject().SetActive(false);
  EXPECT_FALSE(s.isPlaying());
  s.gameObject().SetActive(true);
  EXPECT_FALSE(s.isPlaying()) << "nothing resumes by itself";
}

TEST_F(AudioTest, PlayOnAwakeStartsWhenTheSourceIsSwitchedOn) {
  auto& s = GameObject::Create("Ambient").AddComponent<AudioSource>();
  s.SetClip(second.get());
  // Set after AddComponent and with no Play() following, so the start has to come later than the
  // adding of the component, by the end of the first frame.
  s.SetPlayOnAwake(true);
  s.SetLoop(true);
  Frame();
  EXPECT_TRUE(s.isPlaying());
}

TEST_F(AudioTest, ChangingTheClipStopsItAndSettingTheSameOneDoesNot) {
  AudioSource& s = NewSource(second.get());
  s.Play();
  s.SetClip(second.get());
  EXPECT_TRUE(s.isPlaying());
  s.SetClip(nullptr);
  s.SetLoop(false);
  EXPECT_FALSE(s.isPlaying());
  s.Play();  // nothing to play
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioTest, VolumeAndPitchReadBackClamped) {
  AudioSource& s = NewSource(second.get());
  struct Case {
    float set, volume, pitch;
  };
  // The same number goes to both setters because their ranges differ: -1 becomes volume 0 but
  // pitch 0.01, and 7 becomes volume 1 but pitch 3. 0.35 lies inside both and comes back
  // unchanged.
  for (const Case c : {Case{-1, 0, 0.01f}, Case{0.35f, 0.35f, 0.35f}, Case{7, 1, 3}}) {
    s.SetVolume(c.set);
    s.SetPitch(c.set);
    EXPECT_FLOAT_EQ(s.volume(), c.volume) << c.set;
    EXPECT_FLOAT_EQ(s.pitch(), c.pitch) << c.set;
  }
}

TEST_F(AudioTest, AMutedSourceGoesOnPlaying) {
  AudioSource& s = NewSource(tenth.get());
  s.SetMute(true);
  s.Play();
  Frames(2);
  EXPECT_TRUE(s.isPlaying());
  Frames(4);
  EXPECT_FALSE(s.isPlaying());
}

}  // namespace
