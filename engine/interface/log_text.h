#pragma once
// Text helpers of the network client and components: log-safe copies of what peers and
// the server send, and names cut to what fits on the wire.

#include <string>
#include <string_view>

// Printable ASCII as it is, everything else as \xNN, at most `limit` bytes of input:
// nothing a peer sends reaches a log line unescaped.
std::string EscapeForLog(std::string_view text, size_t limit = 64);

// The longest prefix of `text` of at most `maxBytes` that is whole UTF-8, with every
// byte that is not part of a valid sequence (or is a control character) replaced by
// '?': what a name the game holds becomes on the wire.
std::string FitText(std::string_view text, size_t maxBytes);
