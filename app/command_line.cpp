#include "app/command_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace command_line {

namespace {

// The whole text as a whole number of type T, in [low, high].
template <typename T>
std::optional<T> WholeNumber(std::string_view text, T low, T high) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) {
  // The input may be anything: only the first 40 bytes go into the message.
  std::string shown(text.substr(0, 40));
  if (text.size() > 40) shown += "...";
  return "'" + shown + "'";
}

}  // namespace

std::optional<uint64_t> ParseSeed(std::string_view text, std::string& error) {
  auto v = WholeNumber<uint64_t>(text, 0, std::numeric_limits<uint64_t>::max());
  if (!v) error = "--seed takes a whole number from 0 to 18446744073709551615, not " + Quoted(text);
  return v;
}

std::optional<double> ParseFixedDelta(std::string_view text, std::string& error) {
  const std::string s(text);
  char* end = nullptr;
  const double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v) || v <= 0 || v > kMaxFixedDelta) {
    error = "--fixed-dt takes the seconds of one frame, above 0 and at most 1, not " + Quoted(text);
    return std::nullopt;
  }
  return v;
}

std::optional<long> ParseFrameLimit(std::string_view text, std::string& error) {
  // A billion frames is over six months at 60 per second.
  auto v = WholeNumber<long>(text, 1, 1'000'000'000);
  if (!v) error = "--frames takes a whole number of frames from 1 to 1000000000, not " + Quoted(text);
  return v;
}

std::optional<std::array<int, 4>> ParseSafeArea(std::string_view text, std::string& error) {
  std::array<int, 4> insets{};
  std::string_view rest = text;
  for (size_t i = 0; i < insets.size(); ++i) {
    const size_t comma = rest.find(',');
    const bool last = i + 1 == insets.size();
    // Exactly four numbers: a comma after the last, or none after an earlier one, is wrong.
    if ((comma == std::string_view::npos) != last) {
      error = "--safe-area takes four whole numbers of pixels, left,top,right,bottom (0 to 10000), not " + Quoted(text);
      return std::nullopt;
    }
    const auto v = WholeNumber<int>(rest.substr(0, comma), 0, 10000);
    if (!v) {
      error = "--safe-area takes four whole numbers of pixels, left,top,right,bottom (0 to 10000), not " + Quoted(text);
      return std::nullopt;
    }
    insets[i] = *v;
    if (!last) rest = rest.substr(comma + 1);
  }
  return insets;
}

}  // namespace command_line
