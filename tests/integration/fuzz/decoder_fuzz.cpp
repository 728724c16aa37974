// libFuzzer entry for the wire decoder: whatever arrives, decoding must neither crash,
// hang nor allocate beyond what the packet could justify, and whatever decodes must
// encode again and decode to the same thing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "net/protocol.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

template <class Message>
void RoundTrip(std::span<const uint8_t> bytes) {
  Message message;
  if (!net::Decode(bytes, message)) return;
  std::vector<uint8_t> once;
  // Anything the decoder accepted is within every bound the encoder checks.
  if (!net::Encode(message, once)) Broken();
  Message again;
  if (!net::Decode(once, again)) Broken();
  std::vector<uint8_t> twice;
  if (!net::Encode(again, twice) || twice != once) Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  RoundTrip<net::ClientMessage>(bytes);
  RoundTrip<net::ServerMessage>(bytes);

  std::vector<net::Arg> args;
  const bool decoded = net::DecodeArgs(bytes, args);
  if (decoded != net::ValidateArgs(bytes)) Broken();
  if (decoded) {
    std::vector<uint8_t> encoded;
    if (!net::EncodeArgs(args, encoded)) Broken();
    std::vector<net::Arg> back;
    if (!net::DecodeArgs(encoded, back)) Broken();
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = net::EscapeForLog(text);
  for (unsigned char c : escaped) {
    if (c < 0x20 || c >= 0x7F) Broken();
  }
  (void)net::IsCleanName(text);
  return 0;
}
