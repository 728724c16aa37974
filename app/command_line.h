#pragma once
// The values of the game's command line that CLI11 takes as text: each is checked here
// so that a bad one ends the program with exit status 2 and one line naming the flag,
// the input and what it takes, never an exception, a limit of 300 digits or a hang.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace command_line {

// Each returns the value, or nothing with `error` set to the one line to print.
std::optional<uint64_t> ParseSeed(std::string_view text, std::string& error);
// Seconds per frame: finite, above 0 and at most kMaxFixedDelta.
std::optional<double> ParseFixedDelta(std::string_view text, std::string& error);
std::optional<long> ParseFrameLimit(std::string_view text, std::string& error);
// "L,T,R,B": the safe-area insets in pixels from the left, top, right and bottom edge,
// whole numbers from 0 to 10000.
std::optional<std::array<int, 4>> ParseSafeArea(std::string_view text, std::string& error);

// A frame may advance at most 0.2 s of game time; a second per frame is already more
// than any run needs, and larger values only overflow the clocks.
inline constexpr double kMaxFixedDelta = 1.0;

}  // namespace command_line
