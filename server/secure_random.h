#pragma once
// Secrets for sessions: user ids and resume tokens come from the operating system's
// random source, so nothing a client sees tells it the next one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace server {

// Fills `out` from getrandom(2) (or /dev/urandom where that is missing); aborts when
// neither gives bytes, since a guessable secret is worse than no server.
void SecureRandomBytes(std::span<uint8_t> out);
// `bytes` random bytes as lower-case hex (twice as many characters).
std::string RandomHex(size_t bytes);
// Compares in time that depends only on the lengths, not on where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace server
