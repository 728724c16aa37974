// Every value of --seed, --fixed-dt and --frames is taken or refused with one line that
// names the input and what the flag takes, and never prints a limit of hundreds of digits.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/command_line.h"

namespace {

using namespace command_line;

// Feeds accepted and refused texts to the parsers of four flags and checks both the returned value
// and the message. Each parser gives back an optional, empty on refusal, and writes its reason
// into the string passed to it. The helper below holds what the refusals share: one line under 160
// characters that names the flag and quotes the input. It looks for the first 40 characters of the
// input only, so a message may cut a long one.
void ExpectRefusal(const std::string& error, const std::string& input, const char* flag) {
  EXPECT_NE(error.find(flag), std::string::npos) << error;
  std::string quoted = "'";
  quoted.append(input, 0, 40);
  EXPECT_NE(error.find(quoted), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_LT(error.size(), 160u) << error;
}

TEST(CommandLine, SeedTakesEveryUnsignedSixtyFourBitNumberAndNothingElse) {
  const std::pair<const char*, uint64_t> good[] = {
      {"0", 0}, {"42", 42}, {"18446744073709551615", UINT64_MAX}, {"007", 7}};
  for (const auto& [text, value] : good) {
    std::string error;
    EXPECT_EQ(ParseSeed(text, error), std::optional<uint64_t>(value)) << text << " " << error;
  }
  // 18446744073709551616 is UINT64_MAX + 1 and must be refused, not wrapped to 0. The strtoull
  // family would take "-1", "+3" and " 4", so plain library parsing is not enough.
  for (const char* text :
       {"", "-1", "18446744073709551616", "99999999999999999999999", "1.5", "12abc", "+3", " 4", "0x10"}) {
    std::string error;
    EXPECT_FALSE(ParseSeed(text, error)) << text;
    ExpectRefusal(error, text, "--seed");
  }
}

TEST(CommandLine, FixedDeltaIsAFiniteFrameLengthAboveZeroAndAtMostASecond) {
  for (const char* text : {"0.02", "1", "1e-3", "0.016666"}) {
    std::string error;
    const auto v = ParseFixedDelta(text, error);
    ASSERT_TRUE(v) << text << " " << error;
    EXPECT_DOUBLE_EQ(*v, std::stod(text));
  }
  // 1e308 is finite but far above a second, while 1e400 does not fit a double at all.
  for (const char* text : {"", "0", "-0.02", "nan", "NaN", "inf", "-inf", "1e308", "1e400", "1.0001", "0.02s", "abc"}) {
    std::string error;
    EXPECT_FALSE(ParseFixedDelta(text, error)) << text;
    ExpectRefusal(error, text, "--fixed-dt");
  }
}

TEST(CommandLine, FrameLimitIsAWholePositiveNumber) {
  std::string error;
  EXPECT_EQ(ParseFrameLimit("1", error), std::optional<long>(1));
  EXPECT_EQ(ParseFrameLimit("1000000000", error), std::optional<long>(1000000000));
  for (const char* text : {"0", "-5", "1e3", "2.5", "1000000001", "99999999999999999999999", "ten"}) {
    EXPECT_FALSE(ParseFrameLimit(text, error)) << text;
    ExpectRefusal(error, text, "--frames");
  }
  // 300 digits cannot fit a message below 160 characters, so the text has to be shortened.
  const std::string huge(300, '9');
  EXPECT_FALSE(ParseFrameLimit(huge, error));
  EXPECT_NE(error.find("..."), std::string::npos) << "a long input is cut in the message: " << error;
  EXPECT_LT(error.size(), 160u);
}

TEST(CommandLine, SafeAreaIsFourWholeNumbersLeftTopRightBottom) {
  std::string error;
  EXPECT_EQ(ParseSafeArea("150,0,0,60", error), (std::optional<std::array<int, 4>>{{150, 0, 0, 60}}));
  EXPECT_EQ(ParseSafeArea("0,0,0,10000", error), (std::optional<std::array<int, 4>>{{0, 0, 0, 10000}}));
  // "1,2,3," and "1,,2,3" have enough commas but an empty field, which must not be read as 0.
  for (const char* text : {"", "150", "1,2,3", "1,2,3,4,5", "1,2,3,", ",1,2,3", "1,,2,3", "-1,0,0,0", "1.5,0,0,0",
                           "0,0,0,10001", "a,b,c,d", "1, 2,3,4"}) {
    EXPECT_FALSE(ParseSafeArea(text, error)) << text;
    ExpectRefusal(error, text, "--safe-area");
  }
}

}  // namespace
