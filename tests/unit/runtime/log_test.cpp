// Log lines: the stderr prefixes and the capture sink.

#include <gtest/gtest.h>

#include "engine/runtime/log_sink.h"
#include "platform/log.h"

namespace {

// Checks log output at both ends: the text that reaches stderr, taken with gtest's capture, and
// the records a LogCapture keeps while it lives. Sinks come and go around the log calls, and the
// expectations show which lines each one received.
TEST(LogLines, StderrCarriesTheLevelPrefix) {
  testing::internal::CaptureStderr();
  Log::Info("PREFS: opened");
  Log::Warning("RUNTIME: slow frame");
  Log::Error("NET: refused");
  fflush(stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[info] PREFS: opened\n[warn] RUNTIME: slow frame\n[error] NET: refused\n");
}

TEST(LogLines, ACaptureRecordsLevelAndLineAndCanSilenceStderr) {
  testing::internal::CaptureStderr();
  {
    LogCapture capture;  // silences stderr
    Log::Info("one");
    Log::Write(LogLevel::Error, "two");
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0].level, LogLevel::Info);
    EXPECT_EQ(capture.records()[0].line, "one");
    EXPECT_EQ(capture.records()[1].level, LogLevel::Error);
    EXPECT_TRUE(capture.Contains("tw"));
    EXPECT_FALSE(capture.Contains("three"));
    EXPECT_EQ(capture.Count(LogLevel::Error), 1u);
    capture.Clear();
    EXPECT_TRUE(capture.records().empty());
  }
  // The capture has gone out of scope, so stderr gets lines again; the two logged inside the block
  // must be missing.
  Log::Info("after");
  fflush(stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[info] after\n");
}

TEST(LogLines, ASinkMayRemoveItselfWhileItRuns) {
  StderrSilencer quiet;
  int calls = 0;
  int id = 0;
  id = AddLogSink([&](LogLevel, std::string_view) {
    ++calls;
    // Reads id by reference: it is assigned only when AddLogSink returns, before the first line is
    // logged.
    RemoveLogSink(id);
  });
  // Added behind the sink that removes itself; it must still get the first line, so it ends with
  // two records.
  LogCapture later;
  Log::Info("first");
  Log::Info("second");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(later.records().size(), 2u);
}

}  // namespace
