// The game's synthesised clips: each one there, audible, within full scale, and the
// loops without a click at their seam.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/audio.h"

namespace {

double Rms(std::span<const int16_t> s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(s.size())) / 32768.0;
}

TEST(SynthTest, EveryClipIsMadeNamedAndAudible) {
  std::set<std::string> names;
  for (int i = 0; i < static_cast<int>(ClipId::Count); ++i) {
    const ClipId id = static_cast<ClipId>(i);
    const AudioClip* c = AudioClips::Get(id);
    ASSERT_NE(c, nullptr);
    SCOPED_TRACE(c->name());
    EXPECT_EQ(c->name(), AudioClips::Name(id));
    names.insert(c->name());
    EXPECT_EQ(c->channels(), 1) << "mono, so the device can place it";
    EXPECT_GT(c->length(), 0.1f);
    EXPECT_LT(c->length(), 15.0f);
    int peak = 0;
    for (int16_t v : c->samples()) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_NEAR(peak / 32767.0, 0.89, 0.01) << "normalised, with headroom";
    EXPECT_GT(Rms(c->samples()), 0.02) << "more than a click";
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(ClipId::Count));
  EXPECT_EQ(AudioClips::Get(ClipId::Scream), AudioClips::Get(ClipId::Scream)) << "made once";
}

TEST(SynthTest, FootstepsAreShortAndNoTwoVariantsAreAlike) {
  for (FootstepSurface surface : {FootstepSurface::Concrete, FootstepSurface::Metal}) {
    const auto steps = AudioClips::Footsteps(surface);
    ASSERT_GE(steps.size(), 2u) << "a controller needs two to alternate";
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_LT(steps[i]->length(), 0.5f);
      for (size_t j = i + 1; j < steps.size(); ++j)
        EXPECT_FALSE(std::ranges::equal(steps[i]->samples(), steps[j]->samples())) << steps[i]->name();
    }
  }
  EXPECT_NE(AudioClips::Footsteps(FootstepSurface::Concrete)[0], AudioClips::Footsteps(FootstepSurface::Metal)[0]);
}

// The jump from the last sample back to the first is an ordinary step of the wave, not
// the kind of edge a cut leaves. The drone is smooth everywhere; the music's seam falls
// on a downbeat, whose attack is as sharp as any other beat's.
TEST(SynthTest, LoopsJoinWithoutAClick) {
  struct Case {
    ClipId id;
    bool smooth;
  };
  for (const Case c : {Case{ClipId::AmbientDrone, true}, Case{ClipId::ChaseMusic, false}}) {
    const auto s = AudioClips::Get(c.id)->samples();
    SCOPED_TRACE(AudioClips::Name(c.id));
    double mean = 0;
    int largest = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      const int step = std::abs(s[i] - s[i - 1]);
      mean += step;
      largest = std::max(largest, step);
    }
    mean /= static_cast<double>(s.size() - 1);
    const int seam = std::abs(s.front() - s.back());
    if (c.smooth) {
      EXPECT_LE(seam, 4 * mean) << "mean step " << mean;
    }
    EXPECT_LE(seam, largest);
  }
}

}  // namespace
