// What the client makes of texts from the wire before they reach a log line, and of
// the game's names before they go on the wire.

#include <gtest/gtest.h>

#include "services/network/wire_text.h"

namespace {

TEST(WireText, LogLinesShowOnlyPrintableText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"room 42", "room 42"},
      {"line\nbreak", "line\\x0abreak"},
      {"back\\slash", "back\\x5cslash"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\xd0\xba\xd0\xbe\xd0\xb4", "\xd0\xba\xd0\xbe\xd0\xb4"},  // Cyrillic stays readable
      {"\xd0", "\\xd0"},                                         // a cut sequence does not
      {"\xc2\x85", "\\xc2\\x85"},                                // nor a C1 control
      {"\xc0\xaf", "\\xc0\\xaf"},                                // nor an overlong form
      {std::string(70, 'a'), std::string(64, 'a') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForLog(c.in), c.out) << c.in;
}

TEST(WireText, NamesAreFittedToWholeCharactersWithinTheLimit) {
  EXPECT_EQ(FitText("Player0042", 32), "Player0042");
  EXPECT_EQ(FitText("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", 5), "\xd0\x98\xd0\xb2");  // never half a letter
  EXPECT_EQ(FitText("a\x01"
                    "b\xff",
                    32),
            "a?b?");
  EXPECT_EQ(FitText("", 32), "");
}

}  // namespace
