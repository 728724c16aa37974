// The game's sounds, made from oscillators, noise and filters at start. Every clip is
// mono at kRate and made from a fixed seed, so each run hears (and each test measures)
// the same samples. The two loops are cross-faded over their seam so they repeat
// without a click.

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "platform/audio.h"

namespace {

constexpr int kRate = 22050;
constexpr float kTau = 6.28318530718f;
constexpr float kPeak = 0.89f;  // -1 dBFS: headroom for the device's mixer

using Buffer = std::vector<float>;

Buffer Silence(float seconds) { return Buffer(static_cast<size_t>(seconds * kRate), 0.0f); }
float T(size_t i) { return static_cast<float>(i) / kRate; }

// xorshift: the same numbers on every machine, unlike the standard engines' distributions.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
  float White() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 2147483648.0f - 1.0f;
  }
  float Uniform() { return 0.5f * (White() + 1.0f); }
};

// One-pole low-pass with its cut-off in Hz.
struct LowPass {
  float a, y = 0;
  explicit LowPass(float hz) : a(1.0f - std::exp(-kTau * hz / kRate)) {}
  void Set(float hz) { a = 1.0f - std::exp(-kTau * hz / kRate); }
  float operator()(float x) { return y += a * (x - y); }
};

struct HighPass {
  LowPass lp;
  explicit HighPass(float hz) : lp(hz) {}
  float operator()(float x) { return x - lp(x); }
};

// Band-pass biquad (constant peak gain); `q` sets how much it rings.
struct BandPass {
  float b0 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  BandPass(float hz, float q) { Set(hz, q); }
  void Set(float hz, float q) {
    const float w = kTau * hz / kRate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    b0 = alpha / a0;
    b2 = -alpha / a0;
    a1 = -2 * std::cos(w) / a0;
    a2 = (1 - alpha) / a0;
  }
  float operator()(float x) {
    const float y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// A sine whose frequency may change each sample.
struct Osc {
  float phase = 0;
  float Sine(float hz) {
    const float v = std::sin(kTau * phase);
    Advance(hz);
    return v;
  }
  // Band-limited enough for low notes: a few harmonics of a saw.
  float Saw(float hz, int harmonics) {
    // sin(k x) by the recurrence sin((k+1)x) = 2 cos(x) sin(kx) - sin((k-1)x): two
    // library calls a sample instead of one per harmonic.
    const float x = kTau * phase, c2 = 2 * std::cos(x);
    float prev = 0, cur = std::sin(x), v = 0;
    for (int k = 1; k <= harmonics; ++k) {
      v += cur / static_cast<float>(k);
      const float next = c2 * cur - prev;
      prev = cur;
      cur = next;
    }
    Advance(hz);
    return v * 0.6f;
  }
  void Advance(float hz) {
    phase += hz / kRate;
    phase -= std::floor(phase);
  }
};

float Decay(float t, float tau) { return t < 0 ? 0 : std::exp(-t / tau); }
// Rises over `attack`, holds, falls over `release` before `length`.
float Envelope(float t, float attack, float release, float length) {
  if (t < 0 || t > length) return 0;
  float e = 1;
  if (attack > 0 && t < attack) e = t / attack;
  if (release > 0 && t > length - release) e = std::min(e, (length - t) / release);
  return e;
}

void Normalise(Buffer& b) {
  float peak = 0;
  for (float s : b) peak = std::max(peak, std::fabs(s));
  if (peak <= 0) return;
  for (float& s : b) s *= kPeak / peak;
}

// The loop's seam: the tail past `loopSeconds` is faded into the head.
Buffer Seamless(const Buffer& longer, float loopSeconds) {
  const size_t n = static_cast<size_t>(loopSeconds * kRate);
  const size_t fade = longer.size() - n;
  assert(longer.size() > n && fade <= n);
  Buffer out(longer.begin(), longer.begin() + static_cast<long>(n));
  for (size_t i = 0; i < fade; ++i) {
    const float w = static_cast<float>(i) / static_cast<float>(fade);
    out[i] = out[i] * w + longer[n + i] * (1 - w);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The clips

Buffer FootstepConcrete(uint32_t variant) {
  Noise n(101 + variant * 7);
  Buffer b = Silence(0.2f);
  LowPass grit(1700 + 250.0f * static_cast<float>(variant));
  Osc heel;
  const float scuff = 0.035f + 0.01f * static_cast<float>(variant);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float env = Decay(t, 0.028f) * std::min(1.0f, t / 0.002f) + 0.45f * Decay(t - scuff, 0.02f);
    b[i] = grit(n.White()) * env + 0.7f * heel.Sine(95 - 8.0f * static_cast<float>(variant)) * Decay(t, 0.022f);
  }
  return b;
}

Buffer FootstepMetal(uint32_t variant) {
  Noise n(211 + variant * 13);
  Buffer b = Silence(0.35f);
  const float shift = 1.0f + 0.06f * static_cast<float>(variant);
  std::array<BandPass, 4> ring{BandPass(430 * shift, 30), BandPass(1115 * shift, 40), BandPass(2040 * shift, 45),
                               BandPass(3130 * shift, 50)};
  HighPass click(400);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float hit = n.White() * Decay(t, 0.012f);
    float v = 0.5f * click(hit);
    for (BandPass& r : ring) v += 6.0f * r(hit);
    b[i] = v * std::min(1.0f, t / 0.001f);
  }
  return b;
}

Buffer Land() {
  Noise n(307);
  Buffer b = Silence(0.4f);
  LowPass body(600);
  Osc thump;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float hz = 45 + 55 * Decay(t, 0.05f);
    b[i] = thump.Sine(hz) * Decay(t, 0.11f) + 0.8f * body(n.White()) * Decay(t, 0.06f);
  }
  return b;
}

Buffer DoorSlide() {
  Noise n(401);
  const float length = 1.4f;
  Buffer b = Silence(length);
  LowPass rumble(180), hum(400);
  BandPass hiss(600, 2);
  Osc motor, thud;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float travel = Envelope(t, 0.12f, 0.2f, 1.2f);
    if (i % 32 == 0) hiss.Set(600 + 900 * std::min(t / 1.2f, 1.0f), 2);
    float v = travel * (1.2f * rumble(n.White()) + 0.35f * hum(motor.Saw(92, 6)) + 0.25f * hiss(n.White()));
    // The panel meets its stop.
    const float stop = t - 1.22f;
    v += (thud.Sine(70) * 0.9f + n.White() * 0.3f) * Decay(stop, 0.07f) * (stop >= 0 ? 1.0f : 0.0f);
    b[i] = v;
  }
  return b;
}

Buffer CrewmateCry() {
  Noise n(503);
  const float length = 1.3f;
  Buffer b = Silence(length);
  BandPass formant1(950, 4), formant2(2600, 6);
  Osc voice, vibrato;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float u = t / length;
    const float glide = 430 + 230 * std::sin(3.14159f * std::min(u * 1.3f, 1.0f)) - 60 * u;
    const float hz = glide * (1 + 0.03f * vibrato.Sine(6.5f));
    const float src = voice.Saw(hz, 10) + 0.05f * n.White();
    b[i] = (formant1(src) * 2.0f + formant2(src) * 1.2f + 0.15f * src) * Envelope(t, 0.07f, 0.35f, length);
  }
  return b;
}

Buffer BatteryPickup() {
  const float length = 0.5f;
  Buffer b = Silence(length);
  Osc low, high, sparkle;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float a = (low.Sine(880) + 0.3f * sparkle.Sine(1760)) * Decay(t, 0.06f) * (t < 0.12f ? 1.0f : 0.0f);
    const float second = t - 0.1f;
    const float c = second >= 0 ? high.Sine(1318.5f + 40 * Decay(second, 0.02f)) * Decay(second, 0.14f) : 0.0f;
    b[i] = (a + c) * std::min(1.0f, t / 0.003f);
  }
  return b;
}

Buffer Vent() {
  Noise n(601);
  Buffer b = Silence(0.8f);
  std::array<BandPass, 4> panel{BandPass(310, 25), BandPass(745, 30), BandPass(1220, 35), BandPass(1890, 35)};
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    // A bang, then the grille rattling twice as it settles.
    const float hit = n.White() * (Decay(t, 0.015f) + 0.5f * Decay(t - 0.16f, 0.01f) * (t >= 0.16f) +
                                   0.3f * Decay(t - 0.31f, 0.01f) * (t >= 0.31f));
    float v = 0.4f * hit;
    for (BandPass& r : panel) v += 4.0f * r(hit);
    b[i] = v;
  }
  return b;
}

Buffer Hide() {
  Noise n(701);
  const float length = 0.6f;
  Buffer b = Silence(length);
  LowPass cloth(2200), grains(30);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    // Rustle: noise gated by a slow random grain.
    const float g = std::fabs(grains(n.White() * 6.0f));
    b[i] = cloth(n.White()) * (0.3f + g) * Envelope(t, 0.08f, 0.25f, length);
  }
  return b;
}

// 150 beats a minute, four bars of four: a pulsing bass a semitone away from its root,
// a heartbeat kick, ticking off-beats and a tritone held above. Every note's envelope
// ends where the next one starts, so nothing clicks but the ticks.
Buffer ChaseMusic() {
  constexpr float kBeat = 0.4f;
  constexpr float kEighth = kBeat / 2;
  constexpr float kLoop = 16 * kBeat;
  constexpr float kTail = 0.25f;
  Noise n(809);
  Buffer b = Silence(kLoop + kTail);
  Osc bass, high1, high2, trem;
  LowPass bassTone(500), tick(9000);
  HighPass tickEdge(5000);
  // A decay that reaches exactly 0 at `span`, after a 3 ms rise.
  const auto note = [](float t, float tau, float span) {
    if (t < 0 || t >= span) return 0.0f;
    const float floor = std::exp(-span / tau);
    return std::min(1.0f, t / 0.003f) * (std::exp(-t / tau) - floor) / (1 - floor);
  };
  // A falling kick drum: its phase starts at 0 with the hit.
  const auto kick = [&](float t, float span) {
    if (t < 0 || t >= span) return 0.0f;
    const float phase = 48 * t + 60 * 0.03f * (1 - std::exp(-t / 0.03f));
    return std::sin(kTau * phase) * note(t, 0.12f, span);
  };
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float inLoop = std::fmod(t, kLoop);
    const float beat = std::fmod(inLoop, kBeat);
    const float eighth = std::fmod(inLoop, kEighth);
    const int bar = static_cast<int>(inLoop / (4 * kBeat));
    const int eighthIndex = static_cast<int>(inLoop / kEighth);
    // The last bar climbs a semitone for its second half.
    const bool up = bar == 3 && (eighthIndex % 8) >= 4;
    const float bassHz = up ? 77.78f : 73.42f;
    if (i % 8 == 0) bassTone.Set(250 + 900 * Decay(eighth, 0.05f));
    const float b1 = bassTone(bass.Saw(bassHz, 12)) * (0.35f + 0.65f * note(eighth, 0.12f, kEighth));
    // Lub-dub on each beat.
    const float k = kick(beat, kBeat) + 0.6f * kick(beat - 0.13f, kBeat - 0.13f);
    const float offbeat = std::fmod(inLoop + kEighth, kBeat);
    const float h = tickEdge(tick(n.White())) * Decay(offbeat, 0.015f);
    const float tension = (high1.Sine(587.3f) + high2.Sine(830.6f)) * (0.6f + 0.4f * trem.Sine(6.25f));
    b[i] = 0.9f * b1 + 1.1f * k + 0.35f * h + 0.09f * tension;
  }
  for (float& s : b) s = std::tanh(1.4f * s);
  Buffer out = Seamless(b, kLoop);
  Normalise(out);
  return out;
}

// Twelve seconds of low beating tones under wind. The tones make whole cycles in the
// loop and the wind is cross-faded at the seam.
Buffer AmbientDrone() {
  constexpr float kLoop = 12.0f;
  constexpr float kTail = 1.0f;
  Noise n(907);
  Buffer b = Silence(kLoop + kTail);
  Osc o1, o2, o3, o4, lfo1, lfo2, lfo3;
  BandPass wind(400, 1.5f);
  LowPass windBody(900);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float tones = o1.Sine(41.25f) * (0.7f + 0.3f * lfo1.Sine(1.0f / 12)) + 0.8f * o2.Sine(41.5f) +
                        0.5f * o3.Sine(61.75f) * (0.5f + 0.5f * lfo2.Sine(1.0f / 6)) + 0.25f * o4.Sine(123.5f);
    // Filter sweeps are far slower than a sample: retune every 32.
    if (i % 32 == 0) wind.Set(300 + 250 * (1 + std::sin(kTau * t / kLoop)), 1.5f);
    const float air = windBody(wind(n.White())) * (0.6f + 0.4f * lfo3.Sine(1.0f / 4));
    b[i] = 0.5f * tones + 2.5f * air;
  }
  Buffer out = Seamless(b, kLoop);
  Normalise(out);
  return out;
}

// Crackling static: the same texture throughout, so replaying it every frame, as low
// health does, sounds like one unbroken noise.
Buffer LowHealthNoise() {
  Noise n(1009);
  const float length = 1.2f;
  Buffer b = Silence(length);
  HighPass hiss(1500);
  LowPass crackleTone(4000);
  Osc hum;
  float crackle = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    if (n.Uniform() < 0.004f) crackle = n.White() * 3.0f;
    crackle *= 0.93f;
    b[i] =
        (0.35f * hiss(n.White()) + crackleTone(crackle) + 0.12f * hum.Sine(50)) * Envelope(t, 0.005f, 0.005f, length);
  }
  return b;
}

// A camera hit by interference: buzzing static with drop-outs.
Buffer CameraNoise() {
  Noise n(1103);
  const float length = 1.5f;
  Buffer b = Silence(length);
  BandPass band(3000, 0.8f);
  Osc buzz;
  float held = 0;
  float gate = 1;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    if (i % 4 == 0) held = band(n.White());  // coarse, digital-sounding samples
    if (i % 1100 == 0) gate = n.Uniform() < 0.2f ? 0.1f : 1.0f;
    const float square = buzz.Sine(60) > 0 ? 1.0f : 0.4f;
    b[i] = held * square * gate * Envelope(t, 0.01f, 0.2f, length);
  }
  return b;
}

Buffer Scream() {
  Noise n(1201);
  const float length = 1.6f;
  Buffer b = Silence(length);
  std::array<Osc, 3> voices{};
  Osc vibrato;
  BandPass f1(1000, 3), f2(2800, 4);
  const std::array<float, 3> detune{1.0f, 1.013f, 0.987f};
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float hz = (700 + 400 * std::min(t / 0.5f, 1.0f)) * (1 + 0.04f * vibrato.Sine(9));
    float src = 0.3f * n.White();
    for (size_t k = 0; k < voices.size(); ++k) src += voices[k].Saw(hz * detune[k], 8);
    const float v = f1(src) * 2 + f2(src) * 1.5f + 0.2f * src;
    b[i] = std::tanh(3 * v) * Envelope(t, 0.02f, 0.4f, length);
  }
  return b;
}

Buffer Death() {
  Noise n(1301);
  const float length = 2.2f;
  Buffer b = Silence(length);
  Osc thud, moan, tremolo;
  LowPass body(700), moanTone(900);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float hit = thud.Sine(40 + 50 * Decay(t, 0.06f)) * Decay(t, 0.25f) + body(n.White()) * Decay(t, 0.08f);
    const float hz = 80 + 140 * Decay(t, 0.7f);
    const float m = moanTone(moan.Saw(hz, 10)) * (0.7f + 0.3f * tremolo.Sine(7 - 2.5f * t / length));
    b[i] = hit + 0.8f * m * Envelope(t - 0.1f, 0.15f, 0.9f, length - 0.1f);
  }
  return b;
}

// Slow, wet breaths with a growl under the exhale: four seconds, in and out, that the
// monster loops. Whole breaths, silent at the seam.
Buffer Breathing() {
  Noise n(1409);
  constexpr float kLoop = 4.0f;
  Buffer b = Silence(kLoop);
  BandPass inhale(1400, 1.2f), exhale(650, 1.0f);
  LowPass growlTone(300);
  Osc growl, flutter;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float in = Envelope(t - 0.1f, 0.5f, 0.5f, 1.3f);
    const float out = Envelope(t - 1.7f, 0.2f, 1.0f, 1.9f);
    const float air = n.White();
    const float rasp = growlTone(growl.Saw(58 + 6 * flutter.Sine(3.5f), 6)) * out;
    b[i] = 0.6f * inhale(air) * in + 1.1f * exhale(air) * out + 0.5f * rasp;
  }
  return b;
}

// Lub-dub: two low thumps, the second softer, felt more than heard.
Buffer Heartbeat() {
  Noise n(1401);
  const float length = 0.9f;
  Buffer b = Silence(length);
  Osc a, c;
  LowPass thump(180);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float lub = a.Sine(52 + 30 * Decay(t, 0.03f)) * Decay(t, 0.09f) * Envelope(t, 0.004f, 0, length);
    const float t2 = t - 0.28f;
    const float dub = t2 < 0 ? 0.0f : 0.6f * c.Sine(60 + 25 * Decay(t2, 0.03f)) * Decay(t2, 0.08f);
    b[i] = lub + dub + 0.15f * thump(n.White()) * (Decay(t, 0.05f) + 0.6f * Decay(std::max(t2, 0.0f), 0.05f));
  }
  return b;
}

// Far off in the station: metal struck somewhere, ringing and dull with distance.
Buffer DistantClank() {
  Noise n(1501);
  const float length = 2.4f;
  Buffer b = Silence(length);
  BandPass r1(310, 18), r2(740, 22), r3(1230, 25);
  LowPass distance(1600);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    // Two strikes, the second a little after the first, as something falls over.
    const float hit = n.White() * (Decay(t, 0.01f) + 0.5f * Decay(t - 0.37f, 0.008f));
    b[i] = distance(r1(hit) * 3 + r2(hit) * 2 + r3(hit)) * Envelope(t, 0, 0.6f, length);
  }
  return b;
}

// The hull settling: a long low groan of stressed metal whose pitch wanders.
Buffer DistantGroan() {
  Noise n(1601);
  const float length = 3.5f;
  Buffer b = Silence(length);
  Osc groan, wobble;
  BandPass body(220, 6);
  LowPass dull(900);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    const float hz = 70 + 25 * std::sin(t * 1.3f) + 6 * wobble.Sine(5.5f);
    const float friction = body(n.White()) * 2.0f;
    b[i] = dull(groan.Saw(hz, 12) * (0.6f + 0.4f * std::sin(t * 3.1f)) + friction) * Envelope(t, 0.6f, 1.2f, length);
  }
  return b;
}

// Three knocks inside a wall, slow and deliberate.
Buffer DistantKnock() {
  Noise n(1701);
  const float length = 2.0f;
  Buffer b = Silence(length);
  BandPass wood(180, 5);
  LowPass dull(1000);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = T(i);
    float hit = 0;
    for (float at : {0.0f, 0.55f, 1.05f}) hit += t >= at ? Decay(t - at, 0.012f) : 0.0f;
    b[i] = dull(wood(n.White() * hit) * 4);
  }
  return b;
}

Buffer Make(ClipId id) {
  switch (id) {
    case ClipId::FootstepConcrete1: return FootstepConcrete(0);
    case ClipId::FootstepConcrete2: return FootstepConcrete(1);
    case ClipId::FootstepConcrete3: return FootstepConcrete(2);
    case ClipId::FootstepMetal1: return FootstepMetal(0);
    case ClipId::FootstepMetal2: return FootstepMetal(1);
    case ClipId::FootstepMetal3: return FootstepMetal(2);
    case ClipId::Land: return Land();
    case ClipId::DoorSlide: return DoorSlide();
    case ClipId::CrewmateCry: return CrewmateCry();
    case ClipId::BatteryPickup: return BatteryPickup();
    case ClipId::Vent: return Vent();
    case ClipId::Hide: return Hide();
    case ClipId::ChaseMusic: return ChaseMusic();
    case ClipId::AmbientDrone: return AmbientDrone();
    case ClipId::LowHealthNoise: return LowHealthNoise();
    case ClipId::CameraNoise: return CameraNoise();
    case ClipId::Scream: return Scream();
    case ClipId::Death: return Death();
    case ClipId::Breathing: return Breathing();
    case ClipId::Heartbeat: return Heartbeat();
    case ClipId::DistantClank: return DistantClank();
    case ClipId::DistantGroan: return DistantGroan();
    case ClipId::DistantKnock: return DistantKnock();
    case ClipId::Count: break;
  }
  assert(false && "every clip has a recipe");
  return {};
}

constexpr std::array<std::string_view, static_cast<size_t>(ClipId::Count)> kNames{
    "footstep_concrete_1",
    "footstep_concrete_2",
    "footstep_concrete_3",
    "footstep_metal_1",
    "footstep_metal_2",
    "footstep_metal_3",
    "land",
    "door_slide",
    "crewmate_cry",
    "battery_pickup",
    "vent",
    "hide",
    "chase_music",
    "ambient_drone",
    "low_health_noise",
    "camera_noise",
    "scream",
    "death",
    "breathing",
    "heartbeat",
    "distant_clank",
    "distant_groan",
    "distant_knock",
};

struct Library {
  std::array<std::unique_ptr<AudioClip>, static_cast<size_t>(ClipId::Count)> clips;
  Library() {
    // The clips do not depend on each other: the long loops are made beside the rest,
    // which takes a good part off the start of the game.
    const auto make = [this](size_t i) {
      Buffer b = Make(static_cast<ClipId>(i));
      Normalise(b);
      std::vector<int16_t> pcm(b.size());
      for (size_t k = 0; k < b.size(); ++k)
        pcm[k] = static_cast<int16_t>(std::lrint(std::clamp(b[k], -1.0f, 1.0f) * 32767));
      clips[i] = std::make_unique<AudioClip>(std::string(kNames[i]), kRate, 1, std::move(pcm));
    };
    auto drone = std::async(std::launch::async, make, static_cast<size_t>(ClipId::AmbientDrone));
    auto music = std::async(std::launch::async, make, static_cast<size_t>(ClipId::ChaseMusic));
    for (size_t i = 0; i < clips.size(); ++i)
      if (i != static_cast<size_t>(ClipId::AmbientDrone) && i != static_cast<size_t>(ClipId::ChaseMusic)) make(i);
    drone.get();
    music.get();
  }
};

const Library& TheLibrary() {
  static const Library library;
  return library;
}

}  // namespace

namespace AudioClips {

const AudioClip* Get(ClipId id) {
  assert(id < ClipId::Count);
  return TheLibrary().clips[static_cast<size_t>(id)].get();
}

std::vector<const AudioClip*> Footsteps(FootstepSurface surface) {
  const ClipId first = surface == FootstepSurface::Metal ? ClipId::FootstepMetal1 : ClipId::FootstepConcrete1;
  std::vector<const AudioClip*> out;
  for (int i = 0; i < 3; ++i) out.push_back(Get(static_cast<ClipId>(static_cast<int>(first) + i)));
  return out;
}

void MakeAll() { (void)TheLibrary(); }

std::string_view Name(ClipId id) {
  assert(id < ClipId::Count);
  return kNames[static_cast<size_t>(id)];
}

}  // namespace AudioClips
