// Key bindings read from JSON: the shipped file, and what a hand-edited one gets wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/input/bindings.h"
#include "engine/runtime/log_sink.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads bindings through both entry points, from a file and from text, and compares them with a
// default-constructed Bindings. The captured log is the other half of the check: clean input
// leaves no record, and a wrong entry leaves one warning that names it. The capture has to exist
// before the parse, or the warnings would be missed.
TEST(BindingsTest, TheShippedFileReadsCleanAndSaysWhatTheDefaultsSay) {
  LogCapture log;
  const Bindings b = LoadBindings(SPOOKER_ASSETS_DIR "/config/bindings.json");
  EXPECT_EQ(log.records().size(), 0u);
  // The shipped file and the built-in defaults must agree, so changing one of them alone fails
  // here.
  const Bindings d;
  EXPECT_EQ(b.moveUp, d.moveUp);
  EXPECT_EQ(b.moveDown, d.moveDown);
  EXPECT_EQ(b.moveLeft, d.moveLeft);
  EXPECT_EQ(b.moveRight, d.moveRight);
  EXPECT_EQ(b.interact, d.interact);
  EXPECT_EQ(b.back, d.back);
  EXPECT_EQ(b.padInteract, d.padInteract);
  EXPECT_EQ(b.padBack, d.padBack);
  EXPECT_EQ(b.moveStick, d.moveStick);
  EXPECT_EQ(b.lookStick, d.lookStick);
  EXPECT_FLOAT_EQ(b.deadZone, d.deadZone);
  EXPECT_FLOAT_EQ(b.lookPixelsPerSecond, d.lookPixelsPerSecond);
  EXPECT_FLOAT_EQ(b.mousePixelsPerPixel, d.mousePixelsPerPixel);
  EXPECT_EQ(b.mouseInvertY, d.mouseInvertY);
}

TEST(BindingsTest, WhatIsWrongIsNamedAndKeepsItsDefault) {
  struct Case {
    const char* json;
    const char* line;  // part of the one warning expected
  };
  // Each text holds a single mistake, which is why exactly one warning is expected.
  const Case cases[] = {
      {"{\"keys\": {\"move_up\": [\"Q\", \"Banana\"]}}", "keys.move_up: no key named \"Banana\""},
      {"{\"keys\": {\"interact\": \"E\"}}", "keys.interact: not a list of names"},
      {"{\"keys\": []}", "keys: not an object"},
      {"{\"gamepad\": {\"dead_zone\": \"wide\"}}", "gamepad.dead_zone: not a number"},
      {"{\"gamepad\": {\"dead_zone\": 1.5}}", "gamepad.dead_zone: out of range"},
      {"{\"gamepad\": {\"move_stick\": \"Middle\"}}", "gamepad.move_stick: not \"Left\" or \"Right\""},
      {"{\"gamepad\": {\"back\": [\"Select\"]}}", "gamepad.back: no gamepad button named \"Select\""},
      {"{\"mouse\": {\"invert_y\": 1}}", "mouse.invert_y: not true or false"},
      {"{\"keys\": ", "test.json is not a JSON object"},
  };
  const Bindings d;
  for (const Case& c : cases) {
    // A new capture for each case, so the count does not include warnings from earlier ones.
    LogCapture log;
    const Bindings b = ParseBindings(c.json, "test.json");
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << c.json;
    EXPECT_TRUE(log.Contains(c.line)) << c.json;
    EXPECT_TRUE(log.Contains("INPUT: test.json")) << c.json;
    // A rejected number falls back to the default and is not clamped: 1.5 must not turn into the
    // upper limit.
    EXPECT_FLOAT_EQ(b.deadZone, d.deadZone);
    EXPECT_EQ(b.moveStick, d.moveStick);
    EXPECT_EQ(b.padBack, d.padBack);
    EXPECT_EQ(b.interact, d.interact);
  }
}

TEST(BindingsTest, GoodEntriesSurviveBadNeighboursAndAnEmptyListUnbinds) {
  LogCapture log;
  // "Nope" is dropped with the one warning while "I" beside it stays. An empty list is valid input
  // and warns about nothing.
  const Bindings b = ParseBindings(R"({"keys": {"move_up": ["I", "Nope"], "back": []},
                                        "gamepad": {"interact": ["Y"], "look_stick": "Left"}})",
                                   "test.json");
  EXPECT_THAT(b.moveUp, ElementsAre(KeyCode::I));
  // Empty rather than the default keys: leaving an entry out and giving it an empty list mean
  // different things.
  EXPECT_THAT(b.back, IsEmpty());
  EXPECT_THAT(b.padInteract, ElementsAre(GamepadButton::Y));
  EXPECT_EQ(b.lookStick, GamepadStick::Left);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
}

TEST(BindingsTest, AMissingFileMeansTheDefaults) {
  LogCapture log;
  const Bindings b = LoadBindings("/nonexistent/bindings.json");
  EXPECT_TRUE(log.Contains("INPUT: cannot read /nonexistent/bindings.json; using the default bindings"));
  EXPECT_EQ(b.interact, Bindings{}.interact);
}

}  // namespace
