// A touch reaches the game once: the mouse press an X server makes for a touch, before
// or after the touch's own events, is dropped; the mouse on its own is left alone.

#include <gtest/gtest.h>

#include "engine/window/touch_mouse_filter.h"

namespace {

TEST(TouchMouseFilter, TheMouseCopiesOfATouchAreDroppedWhicheverComesFirst) {
  TouchMouseFilter f;
  EXPECT_FALSE(f.IsTouchCopy(1000)) << "no touch yet: the mouse is the mouse";

  // One batch: the copy's press (t 1000), the finger down (1002), the copy's release
  // (1101), the finger up (1100).
  f.BeginBatch();
  f.NoteFinger(1002);
  f.NoteFinger(1100);
  EXPECT_TRUE(f.IsTouchCopy(1000)) << "the copy came before the finger";
  f.FingerDown();
  EXPECT_TRUE(f.IsTouchCopy(1050)) << "while the finger is down";
  f.FingerUp();
  EXPECT_TRUE(f.IsTouchCopy(1101));

  // The next batch: a late copy, then the mouse long after.
  f.BeginBatch();
  EXPECT_TRUE(f.IsTouchCopy(1100 + TouchMouseFilter::kWindowMs - 1));
  EXPECT_FALSE(f.IsTouchCopy(1100 + TouchMouseFilter::kWindowMs + 1));
}

TEST(TouchMouseFilter, AFingerThatNeverWentUpIsLetGoWithTheWindowsFocus) {
  TouchMouseFilter f;
  f.BeginBatch();
  f.NoteFinger(10);
  f.FingerDown();
  f.FingerUp();
  f.FingerUp();  // an unmatched up does not count below zero
  f.FingerDown();
  EXPECT_TRUE(f.IsTouchCopy(90000));
  f.AllFingersUp();
  EXPECT_FALSE(f.IsTouchCopy(90000));
}

}  // namespace
