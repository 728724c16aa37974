#pragma once
// A touch must reach the game once. SDL marks the mouse events it makes up for a touch
// (and is told not to make any), but some systems make their own: an X server with a
// touch screen sends a pointer press and motion for every touch, as from the mouse. A
// mouse event that comes while a finger is down, or within kWindowMs of a finger event
// (before or after it: the copies may arrive first), is taken for such a copy and
// dropped. The window feeds one batch of events at a time, fingers first.

#include <array>
#include <cstdint>

class TouchMouseFilter {
 public:
  static constexpr uint32_t kWindowMs = 500;

  // A new batch of events (one poll of the window).
  void BeginBatch() { batchCount_ = 0; }
  // Every finger event of the batch, before any event of it is handled.
  void NoteFinger(uint32_t timestampMs) {
    if (batchCount_ < batch_.size()) batch_[batchCount_++] = timestampMs;
    if (!any_ || timestampMs > last_) last_ = timestampMs;
    any_ = true;
  }
  // While handling the batch in order: fingers going down and up.
  void FingerDown() { ++down_; }
  void FingerUp() {
    if (down_ > 0) --down_;
  }
  void AllFingersUp() { down_ = 0; }

  bool IsTouchCopy(uint32_t mouseTimestampMs) const {
    if (down_ > 0) return true;
    if (!any_) return false;
    const auto near = [mouseTimestampMs](uint32_t t) {
      const uint32_t d = mouseTimestampMs > t ? mouseTimestampMs - t : t - mouseTimestampMs;
      return d < kWindowMs;
    };
    if (near(last_)) return true;
    for (size_t i = 0; i < batchCount_; ++i)
      if (near(batch_[i])) return true;
    return false;
  }

 private:
  std::array<uint32_t, 32> batch_{};
  size_t batchCount_ = 0;
  uint32_t last_ = 0;  // the latest finger event seen, in any batch
  bool any_ = false;
  int down_ = 0;
};
