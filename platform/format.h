#pragma once
// "{0}"-style formats, as the translation table and the game's log lines write them.
// Kept in its own header so that fmt stays out of the widely included ones.

#include <fmt/core.h>

#include <stdexcept>
#include <string>
#include <string_view>

// A malformed format (outside data, such as a translated text) gives the format itself.
template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  try {
    return fmt::vformat(format, fmt::make_format_args(args...));
  } catch (const std::runtime_error&) {  // fmt::format_error
    return std::string(format);
  }
}
