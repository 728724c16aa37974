/*
 * Fills buffers with kernel randomness, turns such bytes into hex text, and compares strings
 * without stopping at the first difference.
 */
#include "server/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace server {

void SecureRandomBytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A signal cut the call short before it wrote anything; other failures fall through to the
    // device file.
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (done == out.size()) return;
  if (FILE* f = std::fopen("/dev/urandom", "rb")) {
    // Fills only the tail that getrandom left.
    done += std::fread(out.data() + done, 1, out.size() - done, f);
    std::fclose(f);
  }
  if (done != out.size()) {
    std::fprintf(stderr, "spooker-server: the operating system gave no random bytes\n");
    std::abort();
  }
}

std::string RandomHex(size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<uint8_t> raw(bytes);
  SecureRandomBytes(raw);
  std::string out;
  out.reserve(bytes * 2);
  for (uint8_t b : raw) {
    // High nibble first: 0x3f becomes "3f".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Volatile keeps the compiler from ending the loop early once a difference is found.
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | (static_cast<uint8_t>(a[i]) ^ static_cast<uint8_t>(b[i]));
  return diff == 0;
}

}  // namespace server
