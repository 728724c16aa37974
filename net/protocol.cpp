/*
 * Turns the message structs into packet bytes and back. A message is one kind byte followed by its
 * fields, and one field list per struct serves both directions: encoding walks it with a Writer,
 * decoding with a Reader. Failures stick inside the walker, so the lists run straight through and
 * the caller looks at the outcome once at the end, together with the size limit and, when
 * decoding, any bytes left over. Remote call arguments and poses use the same walkers but carry no
 * kind byte. The functions at the end name enum values for logs and test or escape text.
 */
#include "net/protocol.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace net {
namespace {

// The integers are shifted out byte by byte and would survive either byte order; it is the memcpy
// in the two F32 functions that relies on this.
static_assert(std::endian::native == std::endian::little, "the encoding copies floats as little-endian bytes");

// ---------------------------------------------------------------------------
// UTF-8

// Length of the valid UTF-8 sequence at the front of `s`, 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s, uint32_t& codePoint) {
  // Reads s[0] without a length test, so `s` must not be empty; both callers loop on that
  // condition. The cast matters because char may be signed, and 0xC3 would then compare as a
  // negative number.
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  size_t len;
  uint32_t cp;
  // The smallest code point that needs this length. C0 80 decodes to 0, which is below 0x80 and so
  // an overlong form of a one-byte character.
  uint32_t min;
  // The high bits of the first byte give the length and the rest are the top bits of the code
  // point. For E2 82 AC: cp starts as 2, becomes 0x82 after the second byte and 0x20AC after the
  // third, which is above the minimum of 0x800.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or anything from 0xF8 up cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the loop below may index up to len -
  // 1 because of this test.
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not text.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  // Written only on success; after a return of 0 the caller's variable is still unset.
  codePoint = cp;
  return len;
}

// Empty text passes, and so do control characters, including a zero byte. IsCleanName is the
// stricter test for text that will be shown on a line.
bool IsUtf8(std::string_view s) {
  while (!s.empty()) {
    // Plain ASCII runs are the common case; skip them without the full decode.
    if (static_cast<uint8_t>(s[0]) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    uint32_t cp;
    const size_t n = Utf8SequenceLength(s, cp);
    if (n == 0) return false;
    // n is at least 1 here, so each round shortens the text and the loop ends.
    s.remove_prefix(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The two walkers of a message's field list (see "Messages" below). Both take the same
// calls with the same arguments: the Writer appends a field and remembers whether a
// bound was broken; the Reader fills it, bounds-checked, and its first failure sticks
// and names its field. The field name only matters to the Reader.

class Writer {
 public:
  // Lets shared templates tell the walkers apart at compile time: Of makes the message const for
  // writing, and the Hello list reads its version test from it.
  static constexpr bool kWrites = true;
  // Appends to the caller's vector and does not clear it first, so a caller either empties it or
  // remembers where it began. The vector must outlive the Writer.
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  bool ok() const { return ok_; }
  // Keeps no reason, just the fact; the parameters exist so that shared field lists can call it as
  // they call the Reader's.
  void Fail(DecodeError = DecodeError::BadValue, std::string_view = {}) { ok_ = false; }

  void U8(uint8_t v, std::string_view = {}) { out_.push_back(v); }
  void Bool(bool v, std::string_view = {}) { out_.push_back(v ? 1 : 0); }
  // Low byte first: 0x1234 goes out as 34 12.
  void U16(uint16_t v, std::string_view = {}) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  // Seven bits per byte, lowest group first, with the top bit set on each byte but the last. 300
  // is 0x12C: the low seven bits give AC, the remaining 2 gives 02. Zero takes one byte and the
  // largest value five.
  void VarU32(uint32_t v, std::string_view = {}) {
    while (v >= 0x80) {
      out_.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(v));
  }
  // Zigzag: the sign moves to bit 0 so that small negative numbers stay short. 0, -1, 1, -2 become
  // 0, 1, 2, 3; without it -1 would take five bytes. The shift left is done unsigned because
  // doubling a large int32_t could overflow.
  void VarI32(int32_t v, std::string_view = {}) {
    VarU32((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
  }
  void F32(float v, std::string_view = {}) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out_.insert(out_.end(), b, b + 4);
  }
  // Four bytes whatever the value, unlike VarU32, which is what lets a Pose have one fixed size.
  void U32(uint32_t v, std::string_view = {}) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Bounds count bytes, not characters. A broken bound is just noted and the text is still
  // written; the encoders throw the whole output away at the end when ok() is false.
  void Str(std::string_view s, size_t maxLen, std::string_view = {}, size_t minLen = 0) {
    if (s.size() > maxLen || s.size() < minLen || !IsUtf8(s)) ok_ = false;
    VarU32(static_cast<uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  // Like Str but with no look at the content, so the bytes may be anything up to maxLen.
  void Bytes(std::span<const uint8_t> b, size_t maxLen, std::string_view = {}) {
    if (b.size() > maxLen) ok_ = false;
    VarU32(static_cast<uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  void Count(size_t n, size_t maxCount) {
    if (n > maxCount) ok_ = false;
    VarU32(static_cast<uint32_t>(n));
  }
  // The component order here has to match the Reader's V3 and Q.
  void V3(const Vec3& v, std::string_view = {}) { F32(v.x), F32(v.y), F32(v.z); }
  void Q(const Quat& q, std::string_view = {}) { F32(q.x), F32(q.y), F32(q.z), F32(q.w); }
  // An enum in one byte; the Reader refuses values past `last`.
  template <class E>
  void Enum(E v, E /*last*/, std::string_view = {}) {
    U8(static_cast<uint8_t>(v));
  }
  // An enum in one byte that may hold a value this side does not know.
  template <class E>
  void AnyEnum(E v, std::string_view = {}) {
    U8(static_cast<uint8_t>(v));
  }
  // Up to eight bools in one byte, the first in bit 0.
  template <class... B>
  void Flags(std::string_view, const B&... flags) {
    static_assert(sizeof...(B) <= 8);
    // The comma fold runs left to right, so i++ hands out bits in argument order. Flags of true,
    // false, true give 1 + 4 = 5. Reordering the arguments in a field list changes the wire
    // format.
    uint8_t bits = 0;
    int i = 0;
    ((bits |= static_cast<uint8_t>((flags ? 1 : 0) << i++)), ...);
    U8(bits);
  }
  // Up to four optional bools in one byte: bit 2i says the i-th is present, bit 2i+1
  // holds its value.
  template <class... O>
  void OptionalFlags(std::string_view, const O&... flags) {
    static_assert(sizeof...(O) <= 4);
    // Two bits per flag keep "absent" apart from "false". With two flags, a first that is absent
    // and a second that is true give 3 << 2 = 12; a first that is false and a second that is
    // absent give 1.
    uint8_t bits = 0;
    int i = 0;
    ((bits |= static_cast<uint8_t>((flags ? 1 | (*flags ? 2 : 0) : 0) << (2 * i++))), ...);
    U8(bits);
  }
  // A count, then each item. minItemBytes is the Reader's.
  template <class T, class Item>
  void List(const std::vector<T>& list, size_t maxCount, size_t /*minItemBytes*/, std::string_view, Item&& item) {
    // The item callback also gets its index, which PropertyTable needs to compare an entry with
    // those before it.
    Count(list.size(), maxCount);
    for (size_t i = 0; i < list.size(); ++i) item(list[i], i);
  }
  // A rule across fields that the Reader enforces; an encoder may send what it likes and
  // let the receiver refuse it.
  void Check(bool, std::string_view) {}

 private:
  std::vector<uint8_t>& out_;
  // Starts true and is never set back to true, so one broken bound anywhere spoils the whole
  // output.
  bool ok_ = true;
};

class Reader {
 public:
  static constexpr bool kWrites = false;
  // Keeps a view of the packet, not a copy: the bytes must stay alive while the Reader and any
  // view it returned are in use.
  explicit Reader(std::span<const uint8_t> bytes) : data_(bytes) {}
  bool ok() const { return result_.error == DecodeError::None; }
  const DecodeResult& result() const { return result_; }
  // Cannot wrap: pos_ moves forward only after a check that enough bytes are left.
  size_t left() const { return data_.size() - pos_; }

  // Later failures are usually a consequence of the first, so the first error and its field are
  // the ones kept.
  void Fail(DecodeError e, std::string_view field) {
    if (ok()) result_ = {e, field};
  }

  // After a failure this returns 0 and does not move, as do the other reads. That is why the field
  // lists need no check between fields.
  uint8_t U8(std::string_view field) {
    if (!ok()) return 0;
    if (left() < 1) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    return data_[pos_++];
  }
  // Accepts 0 and 1 alone. A truncated read yields 0 from U8 and passes this test, leaving the
  // Truncated error in place.
  bool Bool(std::string_view field) {
    const uint8_t v = U8(field);
    if (v > 1) Fail(DecodeError::BadValue, field);
    return v == 1;
  }
  uint16_t U16(std::string_view field) {
    if (!ok()) return 0;
    if (left() < 2) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    // The bytes promote to int before the shift, so the high byte is not lost.
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  // Undoes Writer::VarU32: AC 02 gives 0x2C, then 2 << 7 = 256, together 300. The largest value
  // arrives as FF FF FF FF 0F.
  uint32_t VarU32(std::string_view field) {
    if (!ok()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      if (left() < 1) {
        Fail(DecodeError::Truncated, field);
        return 0;
      }
      const uint8_t b = data_[pos_++];
      // The fifth byte may carry only the top four bits of 32.
      if (i == 4 && b > 0x0F) {
        Fail(DecodeError::BadValue, field);
        return 0;
      }
      v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) return v;
    }
    return v;  // unreachable: the fifth byte has no continuation bit
  }
  // Undoes the zigzag: ~(z & 1) + 1 is all ones for odd z and 0 for even z. For z = 3 that is 1 ^
  // 0xFFFFFFFF = 0xFFFFFFFE, which is -2. A failed read gives z = 0 and so returns 0.
  int32_t VarI32(std::string_view field) {
    const uint32_t z = VarU32(field);
    return static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  float F32(std::string_view field) {
    if (!ok()) return 0;
    if (left() < 4) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    float v;
    // Copied because the position in the packet need not be aligned for a float. Any bit pattern
    // is accepted, NaN and infinity included; IsSaneVec3 and IsSaneQuat are the tests for those.
    std::memcpy(&v, data_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  uint32_t U32(std::string_view field) {
    if (!ok()) return 0;
    if (left() < 4) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    uint32_t v = 0;
    // Widened before the shift: a byte promoted to int and shifted by 24 could run into the sign
    // bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  // A length checked against its bound and against what is left.
  size_t Length(size_t maxLen, std::string_view field) {
    // The limit is tested before the remaining bytes, so an oversized length reports TooLong even
    // when the packet is also short. Callers test ok(), since 0 is a valid length too.
    const uint32_t n = VarU32(field);
    if (!ok()) return 0;
    if (n > maxLen) {
      Fail(DecodeError::TooLong, field);
      return 0;
    }
    if (n > left()) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    return n;
  }
  // A count of items that each take at least minItemBytes.
  size_t Count(size_t maxCount, size_t minItemBytes, std::string_view field) {
    const uint32_t n = VarU32(field);
    if (!ok()) return 0;
    if (n > maxCount) {
      Fail(DecodeError::TooLong, field);
      return 0;
    }
    // Refuses a count the packet cannot hold before List or ReadArg makes room for it: 100 items
    // of at least 6 bytes need 600, so with 50 left this is Truncated. The product is taken in 64
    // bits so that a large count cannot wrap where size_t is 32 bits.
    if (static_cast<uint64_t>(n) * minItemBytes > left()) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    return n;
  }
  // The returned view points into the packet, so copy it to keep it longer. Text shorter than
  // minLen reports BadText, the same error as invalid UTF-8.
  std::string_view StrView(size_t maxLen, std::string_view field, size_t minLen = 0) {
    const size_t n = Length(maxLen, field);
    if (!ok()) return {};
    std::string_view s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    if (n < minLen || !IsUtf8(s)) {
      Fail(DecodeError::BadText, field);
      return {};
    }
    return s;
  }
  // Also a view into the packet, with no check of the content.
  std::span<const uint8_t> BytesView(size_t maxLen, std::string_view field) {
    const size_t n = Length(maxLen, field);
    if (!ok()) return {};
    auto b = data_.subspan(pos_, n);
    pos_ += n;
    return b;
  }
  Vec3 V3(std::string_view field) {
    Vec3 v;
    // Separate assignments joined by commas run in a fixed order; passing the three reads as
    // function arguments would leave their order open.
    v.x = F32(field), v.y = F32(field), v.z = F32(field);
    return v;
  }
  Quat Q(std::string_view field) {
    Quat q;
    q.x = F32(field), q.y = F32(field), q.z = F32(field), q.w = F32(field);
    return q;
  }

  // The field-list forms, the Writer's calls with the field to fill.
  void U8(uint8_t& out, std::string_view field) { out = U8(field); }
  void Bool(bool& out, std::string_view field) { out = Bool(field); }
  void U16(uint16_t& out, std::string_view field) { out = U16(field); }
  void VarU32(uint32_t& out, std::string_view field) { out = VarU32(field); }
  void VarI32(int32_t& out, std::string_view field) { out = VarI32(field); }
  void F32(float& out, std::string_view field) { out = F32(field); }
  void U32(uint32_t& out, std::string_view field) { out = U32(field); }
  void V3(Vec3& out, std::string_view field) { out = V3(field); }
  void Q(Quat& out, std::string_view field) { out = Q(field); }
  // Assigned in place, so that a held message's strings and vectors keep their storage.
  void Str(std::string& out, size_t maxLen, std::string_view field, size_t minLen = 0) {
    const std::string_view s = StrView(maxLen, field, minLen);
    // After a failure the view is empty, so `out` ends up empty instead of keeping the previous
    // message's text.
    out.assign(s.data(), s.size());
  }
  void Bytes(std::vector<uint8_t>& out, size_t maxLen, std::string_view field) {
    const auto b = BytesView(maxLen, field);
    out.assign(b.begin(), b.end());
  }
  template <class E>
  void Enum(E& out, E last, std::string_view field) {
    // `out` is assigned even when the value is refused, so it means something only while ok()
    // holds.
    const uint8_t v = U8(field);
    if (v > static_cast<uint8_t>(last)) Fail(DecodeError::BadValue, field);
    out = static_cast<E>(v);
  }
  template <class E>
  void AnyEnum(E& out, std::string_view field) {
    out = static_cast<E>(U8(field));
  }
  template <class... B>
  void Flags(std::string_view field, B&... flags) {
    const unsigned bits = U8(field);
    // Bits beyond the listed flags must be zero: with three flags 7 passes, while 8 leaves 1 after
    // the shift and is refused. With eight flags the shift leaves 0 for any byte, since bits is
    // wider than a byte.
    if (bits >> sizeof...(B)) Fail(DecodeError::BadValue, field);
    unsigned shift = 0;
    ((flags = ((bits >> shift++) & 1) != 0), ...);
  }
  template <class... O>
  void OptionalFlags(std::string_view field, O&... flags) {
    const unsigned bits = U8(field);
    // Two flags use four bits, so 16 and above are refused.
    if (bits >> (2 * sizeof...(O))) Fail(DecodeError::BadValue, field);
    unsigned shift = 0;
    // Takes the low pair first. For 12 (binary 1100) the first pair is 00, giving an absent flag,
    // and the second is 11, giving true.
    auto one = [&](std::optional<bool>& flag) {
      const bool present = ((bits >> shift) & 1) != 0;
      const bool value = ((bits >> (shift + 1)) & 1) != 0;
      // A value bit without its presence bit is not something our encoder makes.
      if (value && !present) Fail(DecodeError::BadValue, field);
      // An absent flag is reset explicitly, because the message being filled may still hold a
      // value from an earlier packet.
      flag = present ? std::optional<bool>(value) : std::nullopt;
      shift += 2;
    };
    (one(flags), ...);
  }
  template <class T, class Item>
  void List(std::vector<T>& list, size_t maxCount, size_t minItemBytes, std::string_view field, Item&& item) {
    const size_t n = Count(maxCount, minItemBytes, field);
    // On a failed count n is 0 and the list is emptied. Otherwise elements kept from an earlier
    // message keep their old contents, so the item callback must overwrite every field of its
    // element.
    list.resize(n);
    for (size_t i = 0; i < n && ok(); ++i) item(list[i], i);
  }
  void Check(bool valid, std::string_view field) {
    if (ok() && !valid) Fail(DecodeError::BadValue, field);
  }

 private:
  // For a message this starts after the kind byte, which DecodeAny has already taken off.
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  // A fresh result has to mean DecodeError::None, since ok() is read from it before the first
  // field.
  DecodeResult result_;
};

// A field list's message: read from by the Writer, filled by the Reader.
template <class Io, class T>
using Of = std::conditional_t<Io::kWrites, const T, T>;

// ---------------------------------------------------------------------------
// Shared field groups

void PropertyValue(Writer& w, const Value& v, std::string_view) {
  // The tag is the index of the alternative in Value, with the default branch taking the string at
  // 3. Changing the order of Value's alternatives needs the tags changed on both sides.
  switch (v.index()) {
    case 0: w.U8(0), w.VarI32(std::get<int32_t>(v)); break;
    case 1: w.U8(1), w.F32(std::get<float>(v)); break;
    case 2: w.U8(2), w.Bool(std::get<bool>(v)); break;
    default: w.U8(3), w.Str(std::get<std::string>(v), limits::kMaxPropertyString); break;
  }
}

void PropertyValue(Reader& r, Value& out, std::string_view field) {
  // After an earlier failure U8 returns 0 and this lands in case 0, where VarI32 also returns 0 at
  // once; the first error stands.
  switch (r.U8(field)) {
    case 0: out = r.VarI32(field); break;
    case 1: out = r.F32(field); break;
    case 2: out = r.Bool(field); break;
    case 3: {
      const std::string_view s = r.StrView(limits::kMaxPropertyString, field);
      // A property that already holds a string reuses its storage; one of another type has to be
      // replaced.
      if (auto* str = std::get_if<std::string>(&out)) {
        str->assign(s.data(), s.size());
      } else {
        out = std::string(s);
      }
      break;
    }
    default: r.Fail(DecodeError::BadValue, field);
  }
}

// A count, then key, tag and value for each entry. One property "a" set to true is 01 01 61 02 01:
// one entry, key length 1, the letter, the bool tag, the value.
template <class Io>
void PropertyTable(Io& io, Of<Io, Properties>& props, std::string_view field) {
  // Each entry: key length byte, at least one key byte, tag, value byte.
  io.List(props, limits::kMaxProperties, 4, field, [&](auto& entry, size_t i) {
    io.Str(entry.first, limits::kMaxKey, field, 1);
    // A table with one key twice is refused by the reader; refuse it here too.
    for (size_t j = 0; j < i && io.ok(); ++j) {
      // Compares with earlier entries alone: when reading into a reused table, those after i may
      // still hold the previous message's keys.
      if (props[j].first == entry.first) io.Fail(DecodeError::BadValue, field);
    }
    PropertyValue(io, entry.second, field);
  });
}

// The least size of an item is its length byte plus minLen: 2 for lobby keys, which may not be
// empty, and 1 for string arguments, which may.
template <class Io>
void StringList(Io& io, Of<Io, std::vector<std::string>>& list, size_t maxCount, size_t maxLen, size_t minLen,
                std::string_view field) {
  io.List(list, maxCount, 1 + minLen, field, [&](auto& s, size_t) { io.Str(s, maxLen, field, minLen); });
}

// ---------------------------------------------------------------------------
// Remote call arguments

enum ArgTag : uint8_t { kArgInt, kArgFloat, kArgBool, kArgString, kArgVec3, kArgQuat, kArgStrings, kArgTagCount };

void WriteArg(Writer& w, const Arg& a) {
  // The tag is the variant's index, so the order of Arg's alternatives and of ArgTag must stay the
  // same. Inserting one in the middle changes the meaning of the tags after it.
  w.U8(static_cast<uint8_t>(a.index()));
  std::visit(
      [&w](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          w.VarI32(v);
        } else if constexpr (std::is_same_v<T, float>) {
          w.F32(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          w.Bool(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.Str(v, limits::kMaxArgString);
        } else if constexpr (std::is_same_v<T, Vec3>) {
          w.V3(v);
        } else if constexpr (std::is_same_v<T, Quat>) {
          w.Q(v);
        } else {
          // The remaining alternative, the list of strings.
          StringList(w, v, limits::kMaxArgListItems, limits::kMaxArgString, 0, "args");
        }
      },
      a);
}

// Reads one argument; with `out` null it only checks it.
void ReadArg(Reader& r, Arg* out) {
  constexpr std::string_view kField = "args";
  const uint8_t tag = r.U8(kField);
  // A failed tag read returns 0, which is also kArgInt; leaving here keeps that from being taken
  // for an integer.
  if (!r.ok()) return;
  switch (tag) {
    case kArgInt: {
      const int32_t v = r.VarI32(kField);
      if (out) *out = v;
      break;
    }
    case kArgFloat: {
      const float v = r.F32(kField);
      if (out) *out = v;
      break;
    }
    case kArgBool: {
      const bool v = r.Bool(kField);
      if (out) *out = v;
      break;
    }
    case kArgString: {
      const std::string_view s = r.StrView(limits::kMaxArgString, kField);
      if (out) *out = std::string(s);
      break;
    }
    case kArgVec3: {
      const Vec3 v = r.V3(kField);
      if (out) *out = v;
      break;
    }
    case kArgQuat: {
      const Quat q = r.Q(kField);
      if (out) *out = q;
      break;
    }
    case kArgStrings: {
      // One byte per item at least, because an empty string is still a length byte.
      const size_t n = r.Count(limits::kMaxArgListItems, 1, kField);
      std::vector<std::string> list;
      // Bounded, as Count has already held n to the limit and to the bytes left.
      if (out) list.reserve(n);
      for (size_t i = 0; i < n && r.ok(); ++i) {
        const std::string_view s = r.StrView(limits::kMaxArgString, kField);
        if (out) list.emplace_back(s);
      }
      if (out) *out = std::move(list);
      break;
    }
    default: r.Fail(DecodeError::BadValue, kField);
  }
}

// Shared by DecodeArgs and ValidateArgs. The 2 is the least an argument takes, a tag and one value
// byte. Empty input fails, since even an empty argument list has its count byte, 00.
bool ReadArgs(std::span<const uint8_t> bytes, std::vector<Arg>* out) {
  if (bytes.size() > limits::kMaxArgsBytes) return false;
  Reader r(bytes);
  const size_t n = r.Count(limits::kMaxArgs, 2, "args");
  if (out) {
    out->clear();
    // Sized before the loop so that the pointers handed to ReadArg stay valid.
    out->resize(n);
  }
  for (size_t i = 0; i < n && r.ok(); ++i) ReadArg(r, out ? &(*out)[i] : nullptr);
  // Leftover bytes fail too: the arguments must fill the blob exactly.
  return r.ok() && r.left() == 0;
}

// ---------------------------------------------------------------------------
// Messages: each struct's fields, once, in wire order. Encode walks them with a Writer
// and Decode with a Reader, so a field added here is on both sides. The names are the
// Reader's, for the log line of a malformed packet.

template <class T>
T& Hold(auto& variant) {
  // Keeps the current alternative when the kind repeats, so its strings and vectors can reuse
  // their storage. The price is that old values are still there, and the field list has to
  // overwrite each field.
  if (!std::holds_alternative<T>(variant)) variant.template emplace<T>();
  return std::get<T>(variant);
}

// Messages without fields: nothing on the wire after the kind. A field added to one
// takes it out of this overload, so it cannot be forgotten here.
template <class Io, class T>
requires std::is_empty_v<T>
void Fields(Io&, T&) {}

// Parts of messages

template <class Io>
void Fields(Io& io, Of<Io, PlayerInfo>& m, std::string_view field) {
  // This group occurs inside more than one message, so the caller supplies the name that a failure
  // reports.
  io.VarI32(m.actorNumber, field);
  io.Str(m.nickName, limits::kMaxNickName, field);
  io.Bool(m.isInactive, field);
  PropertyTable(io, m.properties, field);
}
// Each player: actor, nick length, inactive flag, property count.
inline constexpr size_t kMinPlayerBytes = 4;

// The three bools share one byte here, while JoinedRoom sends its two flags as a byte each; the
// two layouts are separate and change separately.
template <class Io>
void Fields(Io& io, Of<Io, RoomListEntry>& m) {
  io.Str(m.name, limits::kMaxRoomName, "RoomList.name", 1);
  io.U8(m.playerCount, "RoomList.playerCount");
  io.U8(m.maxPlayers, "RoomList.maxPlayers");
  io.Flags("RoomList.flags", m.isOpen, m.isVisible, m.removed);
  PropertyTable(io, m.properties, "RoomList.properties");
}
// Each entry: name length and byte, two counts, flags, property count.
inline constexpr size_t kMinRoomListEntryBytes = 6;

template <class Io>
void Fields(Io& io, Of<Io, LevelInfo>& m, std::string_view field) {
  io.Bool(m.loaded, field);
  io.VarI32(m.buildIndex, field);
  io.Str(m.sceneName, limits::kMaxSceneName, field);
}

// Every field has a fixed width: 12 bytes of position, 16 of rotation and 4 of time, 32 in all.
// DecodePose compares the length with kPoseBytes, so a field added here needs that constant
// changed as well.
template <class Io>
void Fields(Io& io, Of<Io, Pose>& m) {
  io.V3(m.position, "pose");
  io.Q(m.rotation, "pose");
  io.U32(m.sentAtMs, "pose");
}

// client -> server

template <class Io>
void Fields(Io& io, Of<Io, Hello>& m) {
  // Must stay the first field and a fixed u16: PeekHelloVersion reads it straight from the packet
  // at bytes 1 and 2.
  io.U16(m.protocolVersion, "Hello.protocolVersion");
  // A client of another protocol version may lay out the rest differently; the kind and
  // the version are all the server needs to refuse it with the right reason.
  if constexpr (!Io::kWrites) {
    if (m.protocolVersion != kProtocolVersion) {
      // The message may be reused, so texts from an earlier Hello are cleared instead of being
      // left beside the new version number. Only the Reader compiles this, as the Writer's message
      // is const.
      m.gameVersion.clear(), m.userId.clear(), m.nickName.clear(), m.resumeToken.clear();
      return;
    }
  }
  io.Str(m.gameVersion, limits::kMaxGameVersion, "Hello.gameVersion");
  io.Str(m.userId, limits::kMaxUserId, "Hello.userId");
  io.Str(m.nickName, limits::kMaxNickName, "Hello.nickName");
  io.Str(m.resumeToken, limits::kMaxResumeToken, "Hello.resumeToken");
}

template <class Io>
void Fields(Io& io, Of<Io, Ping>& m) {
  io.VarU32(m.clientTimeMs, "Ping.clientTimeMs");
}

template <class Io>
void Fields(Io& io, Of<Io, CreateRoom>& m) {
  // The last argument is a minimum length of 1: an empty room name is refused by both the encoder
  // and the decoder.
  io.Str(m.name, limits::kMaxRoomName, "CreateRoom.name", 1);
  io.U8(m.maxPlayers, "CreateRoom.maxPlayers");
  io.Bool(m.isVisible, "CreateRoom.isVisible");
  io.Bool(m.isOpen, "CreateRoom.isOpen");
  PropertyTable(io, m.roomProperties, "CreateRoom.roomProperties");
  StringList(io, m.lobbyKeys, limits::kMaxLobbyKeys, limits::kMaxKey, 1, "CreateRoom.lobbyKeys");
  PropertyTable(io, m.playerProperties, "CreateRoom.playerProperties");
}

template <class Io>
void Fields(Io& io, Of<Io, JoinRoom>& m) {
  io.Str(m.name, limits::kMaxRoomName, "JoinRoom.name", 1);
  PropertyTable(io, m.playerProperties, "JoinRoom.playerProperties");
  io.Bool(m.rejoinOnly, "JoinRoom.rejoinOnly");
}

template <class Io>
void Fields(Io& io, Of<Io, LeaveRoom>& m) {
  io.Bool(m.becomeInactive, "LeaveRoom.becomeInactive");
}

template <class Io>
void Fields(Io& io, Of<Io, SetNickName>& m) {
  io.Str(m.nickName, limits::kMaxNickName, "SetNickName.nickName");
}

template <class Io>
void Fields(Io& io, Of<Io, SetPlayerProperties>& m) {
  io.VarI32(m.actorNumber, "SetPlayerProperties.actorNumber");
  PropertyTable(io, m.changes, "SetPlayerProperties.changes");
}

template <class Io>
void Fields(Io& io, Of<Io, SetRoomFlags>& m) {
  // Each flag may be absent, so the receiver can tell a flag that was not sent from one sent as
  // false.
  io.OptionalFlags("SetRoomFlags.bits", m.isOpen, m.isVisible);
}

template <class Io>
void Fields(Io& io, Of<Io, RemovePlayer>& m) {
  io.VarI32(m.actorNumber, "RemovePlayer.actorNumber");
}

template <class Io>
void Fields(Io& io, Of<Io, LoadLevel>& m) {
  io.VarI32(m.buildIndex, "LoadLevel.buildIndex");
  io.Str(m.sceneName, limits::kMaxSceneName, "LoadLevel.sceneName");
  // One of the two must identify the level: index 0 with no name passes, -1 with no name is
  // refused. The Writer ignores this, so such a message encodes and then fails to decode.
  io.Check(m.buildIndex >= 0 || !m.sceneName.empty(), "LoadLevel.sceneName");
}

template <class Io>
void Fields(Io& io, Of<Io, SendRpc>& m) {
  io.VarI32(m.viewId, "SendRpc.viewId");
  io.Str(m.method, limits::kMaxMethodName, "SendRpc.method", 1);
  // The second argument has to be the highest delivery value; one added after it is refused by the
  // Reader until this is changed.
  io.Enum(m.delivery, RpcDelivery::AllBufferedViaServer, "SendRpc.delivery");
  io.VarI32(m.targetActor, "SendRpc.targetActor");
  // Carried as plain bytes with just the length checked here. What is inside is judged by
  // ValidateArgs or DecodeArgs, under the same size limit.
  io.Bytes(m.args, limits::kMaxArgsBytes, "SendRpc.args");
}

template <class Io>
void Fields(Io& io, Of<Io, Spawn>& m) {
  io.VarI32(m.viewId, "Spawn.viewId");
  io.Str(m.templateName, limits::kMaxTemplateName, "Spawn.templateName", 1);
  io.V3(m.position, "Spawn.position");
  io.Q(m.rotation, "Spawn.rotation");
}

template <class Io>
void Fields(Io& io, Of<Io, Despawn>& m) {
  io.VarI32(m.viewId, "Despawn.viewId");
}

template <class Io>
void Fields(Io& io, Of<Io, SendState>& m) {
  io.VarI32(m.viewId, "SendState.viewId");
  // The content is opaque to this codec; the limit on its length is the one rule applied.
  io.Bytes(m.data, limits::kMaxStateBytes, "SendState.data");
}

// server -> client

template <class Io>
void Fields(Io& io, Of<Io, Welcome>& m) {
  // Unlike Hello, the fields after the version are read whatever its value.
  io.U16(m.protocolVersion, "Welcome.protocolVersion");
  io.Str(m.userId, limits::kMaxUserId, "Welcome.userId");
  io.Str(m.resumeToken, limits::kMaxResumeToken, "Welcome.resumeToken");
  io.VarU32(m.serverTimeMs, "Welcome.serverTimeMs");
  io.Str(m.region, limits::kMaxRegion, "Welcome.region");
  io.U16(m.heartbeatIntervalMs, "Welcome.heartbeatIntervalMs");
}

template <class Io>
void Fields(Io& io, Of<Io, Pong>& m) {
  io.VarU32(m.clientTimeMs, "Pong.clientTimeMs");
  io.VarU32(m.serverTimeMs, "Pong.serverTimeMs");
}

template <class Io>
void Fields(Io& io, Of<Io, RoomList>& m) {
  io.Bool(m.fullList, "RoomList.fullList");
  // Each entry's fields follow one another directly, with no kind byte or length of their own.
  // kMinRoomListEntryBytes must not exceed what the smallest entry takes, or a full list of small
  // entries would be refused as truncated.
  io.List(m.rooms, limits::kMaxRoomListEntries, kMinRoomListEntryBytes, "RoomList.rooms",
          [&](auto& entry, size_t) { Fields(io, entry); });
}

template <class Io>
void Fields(Io& io, Of<Io, CreateRoomFailed>& m) {
  io.VarI32(m.code, "CreateRoomFailed.code");
  io.Str(m.message, limits::kMaxMessageText, "CreateRoomFailed.message");
}

template <class Io>
void Fields(Io& io, Of<Io, JoinedRoom>& m) {
  io.Bool(m.created, "JoinedRoom.created");
  io.Bool(m.rejoined, "JoinedRoom.rejoined");
  io.Str(m.name, limits::kMaxRoomName, "JoinedRoom.name", 1);
  io.U8(m.maxPlayers, "JoinedRoom.maxPlayers");
  io.Bool(m.isOpen, "JoinedRoom.isOpen");
  io.Bool(m.isVisible, "JoinedRoom.isVisible");
  PropertyTable(io, m.roomProperties, "JoinedRoom.roomProperties");
  StringList(io, m.lobbyKeys, limits::kMaxLobbyKeys, limits::kMaxKey, 1, "JoinedRoom.lobbyKeys");
  io.VarI32(m.localActorNumber, "JoinedRoom.localActorNumber");
  io.VarI32(m.masterActorNumber, "JoinedRoom.masterActorNumber");
  // The players are nested in the same way, and kMinPlayerBytes has to follow changes to
  // PlayerInfo's field list.
  io.List(m.players, limits::kMaxPlayersPerRoom, kMinPlayerBytes, "JoinedRoom.players",
          [&](auto& player, size_t) { Fields(io, player, "JoinedRoom.players"); });
  Fields(io, m.level, "JoinedRoom.level");
}

template <class Io>
void Fields(Io& io, Of<Io, JoinRoomFailed>& m) {
  io.VarI32(m.code, "JoinRoomFailed.code");
  io.Str(m.message, limits::kMaxMessageText, "JoinRoomFailed.message");
}

template <class Io>
void Fields(Io& io, Of<Io, PlayerEntered>& m) {
  Fields(io, m.player, "PlayerEntered.player");
  io.Bool(m.returned, "PlayerEntered.returned");
}

template <class Io>
void Fields(Io& io, Of<Io, PlayerLeft>& m) {
  io.VarI32(m.actorNumber, "PlayerLeft.actorNumber");
  io.Bool(m.becameInactive, "PlayerLeft.becameInactive");
}

template <class Io>
void Fields(Io& io, Of<Io, MasterChanged>& m) {
  io.VarI32(m.actorNumber, "MasterChanged.actorNumber");
}

template <class Io>
void Fields(Io& io, Of<Io, PlayerPropertiesChanged>& m) {
  io.VarI32(m.actorNumber, "PlayerPropertiesChanged.actorNumber");
  PropertyTable(io, m.changes, "PlayerPropertiesChanged.changes");
}

template <class Io>
void Fields(Io& io, Of<Io, NickNameChanged>& m) {
  io.VarI32(m.actorNumber, "NickNameChanged.actorNumber");
  io.Str(m.nickName, limits::kMaxNickName, "NickNameChanged.nickName");
}

template <class Io>
void Fields(Io& io, Of<Io, RoomFlagsChanged>& m) {
  // Both values are sent in full, in contrast to the optional pair in SetRoomFlags.
  io.Bool(m.isOpen, "RoomFlagsChanged.isOpen");
  io.Bool(m.isVisible, "RoomFlagsChanged.isVisible");
}

template <class Io>
void Fields(Io& io, Of<Io, RpcReceived>& m) {
  io.VarI32(m.senderActor, "RpcReceived.senderActor");
  io.VarU32(m.serverTimeMs, "RpcReceived.serverTimeMs");
  io.VarI32(m.viewId, "RpcReceived.viewId");
  io.Str(m.method, limits::kMaxMethodName, "RpcReceived.method", 1);
  io.Bytes(m.args, limits::kMaxArgsBytes, "RpcReceived.args");
  io.Bool(m.senderWasMaster, "RpcReceived.senderWasMaster");
}

template <class Io>
void Fields(Io& io, Of<Io, Spawned>& m) {
  io.VarI32(m.ownerActor, "Spawned.ownerActor");
  io.VarU32(m.serverTimeMs, "Spawned.serverTimeMs");
  io.VarI32(m.viewId, "Spawned.viewId");
  io.Str(m.templateName, limits::kMaxTemplateName, "Spawned.templateName", 1);
  io.V3(m.position, "Spawned.position");
  io.Q(m.rotation, "Spawned.rotation");
}

template <class Io>
void Fields(Io& io, Of<Io, Despawned>& m) {
  io.VarI32(m.viewId, "Despawned.viewId");
}

template <class Io>
void Fields(Io& io, Of<Io, LevelLoadRequested>& m) {
  io.VarI32(m.senderActor, "LevelLoadRequested.senderActor");
  io.VarI32(m.buildIndex, "LevelLoadRequested.buildIndex");
  io.Str(m.sceneName, limits::kMaxSceneName, "LevelLoadRequested.sceneName");
}

template <class Io>
void Fields(Io& io, Of<Io, StateReceived>& m) {
  io.VarI32(m.senderActor, "StateReceived.senderActor");
  io.VarI32(m.viewId, "StateReceived.viewId");
  io.Bytes(m.data, limits::kMaxStateBytes, "StateReceived.data");
}

template <class Io>
void Fields(Io& io, Of<Io, OperationRefused>& m) {
  // The byte is stored without a range check, so code that switches on the operation needs a path
  // for values it does not list.
  io.AnyEnum(m.operation, "OperationRefused.operation");
  io.VarI32(m.code, "OperationRefused.code");
  io.Str(m.message, limits::kMaxMessageText, "OperationRefused.message");
}

template <class Io>
void Fields(Io& io, Of<Io, Redirect>& m) {
  io.AnyEnum(m.operation, "Redirect.operation");
  io.Str(m.host, limits::kMaxHostName, "Redirect.host", 1);
  io.U16(m.port, "Redirect.port");
}

// Kind <-> alternative tables, checked at compile time so that a message added to a
// variant without its kind does not build.
template <class T>
constexpr bool kIsMessage = false;
// The value for an unlisted type is a placeholder that looks like Hello. kIsMessage tells the two
// apart, and EncodeAny asserts it so that an unlisted struct cannot go out under Hello's kind.
template <class T>
constexpr MsgKind kKindOf = MsgKind::Hello;
// Run for each entry of the message lists: it marks the type as a message, ties it to the
// enumerator of the same name and checks that the enumerator has the number given in the list.
#define NET_KIND(T, value)                   \
  template <>                                \
  constexpr bool kIsMessage<T> = true;       \
  template <>                                \
  constexpr MsgKind kKindOf<T> = MsgKind::T; \
  static_assert(static_cast<uint8_t>(MsgKind::T) == (value));
// The lists are expanded a second time below to hold client kinds under kFirstServerKind and
// server kinds from it upward, so a kind byte belongs to one direction alone.
NET_CLIENT_MESSAGES(NET_KIND)
NET_SERVER_MESSAGES(NET_KIND)
#undef NET_KIND
#define NET_DIRECTION(T, value) static_assert((value) < kFirstServerKind, #T " is a client kind");
NET_CLIENT_MESSAGES(NET_DIRECTION)
#undef NET_DIRECTION
#define NET_DIRECTION(T, value) static_assert((value) >= kFirstServerKind, #T " is a server kind");
NET_SERVER_MESSAGES(NET_DIRECTION)
#undef NET_DIRECTION

// One function per message, as the hand-written codec had: walked inline inside the
// variant dispatch, every kind's list lands in one function, and decoding the relay
// path's messages measured up to a third slower (bench/net/codec_bench).
template <class T>
[[gnu::noinline]] void WriteFields(Writer& w, const T& m) {
  // The message type picks the overload; a struct without members takes the empty one and writes
  // nothing after its kind.
  Fields(w, m);
}
template <class T>
[[gnu::noinline]] void ReadFields(Reader& r, T& m) {
  Fields(r, m);
}

// Writes the kind byte and the fields, then decides once whether the result may be used. The limit
// counts the kind byte too.
template <class Variant>
bool EncodeAny(const Variant& message, std::vector<uint8_t>& out, size_t maxBytes) {
  // Clearing keeps the capacity, so a caller that passes the same vector again can avoid new
  // allocations.
  out.clear();
  Writer w(out);
  std::visit(
      [&w](const auto& m) {
        static_assert(kIsMessage<std::decay_t<decltype(m)>>, "every alternative is in the message list");
        w.U8(static_cast<uint8_t>(kKindOf<std::decay_t<decltype(m)>>));
        WriteFields(w, m);
      },
      message);
  if (!w.ok() || out.size() > maxBytes) {
    // A refused message leaves an empty buffer, not a partial packet.
    out.clear();
    return false;
  }
  return true;
}

// Walks the variant's alternatives at compile time, comparing each one's kind with the byte from
// the packet. A server kind decoded as a ClientMessage matches none and comes back false, with
// `out` untouched.
template <class Variant, size_t I = 0>
bool DecodeAlternative(uint8_t kind, Reader& r, Variant& out) {
  if constexpr (I == std::variant_size_v<Variant>) {
    return false;
  } else {
    using T = std::variant_alternative_t<I, Variant>;
    if (kind == static_cast<uint8_t>(kKindOf<T>)) {
      ReadFields(r, Hold<T>(out));
      // True means the kind was found, not that its fields were good; the Reader holds that
      // answer.
      return true;
    }
    return DecodeAlternative<Variant, I + 1>(kind, r, out);
  }
}

// On an error after the kind was recognised, `out` may hold a mix of new and old fields, so read
// it only when the result is DecodeError::None.
template <class Variant>
DecodeResult DecodeAny(std::span<const uint8_t> bytes, Variant& out, size_t maxBytes) {
  if (bytes.empty()) return {DecodeError::Empty, "kind"};
  if (bytes.size() > maxBytes) return {DecodeError::TooLong, "message"};
  Reader r(bytes.subspan(1));
  if (!DecodeAlternative(bytes[0], r, out)) return {DecodeError::UnknownKind, "kind"};
  // Has to come before the Hello exception: a Hello too short for its version reads it as 0, and
  // would otherwise be returned as a success.
  if (!r.ok()) return r.result();
  // A Hello of another protocol version ends early on purpose (see Fields(Hello)).
  if constexpr (std::is_same_v<Variant, ClientMessage>) {
    // Reports success with bytes still unread, so the caller must compare protocolVersion before
    // it uses the rest of the Hello.
    if (const auto* hello = std::get_if<Hello>(&out); hello && hello->protocolVersion != kProtocolVersion) return {};
  }
  // A packet longer than its field list is refused, which also shows up a sender with an extra
  // field.
  if (r.left() != 0) return {DecodeError::TrailingBytes, "message"};
  return {};
}

}  // namespace

// Appends to `out`, so the arguments can follow bytes already there; the size limit counts just
// the added part. The integer 5 and true give 02 00 0A 02 01: the count, the int tag with zigzag
// 10, the bool tag with 1.
bool EncodeArgs(std::span<const Arg> args, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  Writer w(out);
  w.Count(args.size(), limits::kMaxArgs);
  for (const auto& a : args) WriteArg(w, a);
  if (!w.ok() || out.size() - start > limits::kMaxArgsBytes) {
    // Cuts back to the starting length, so the caller's earlier bytes survive a failure.
    out.resize(start);
    return false;
  }
  return true;
}

bool DecodeArgs(std::span<const uint8_t> bytes, std::vector<Arg>& out) {
  if (ReadArgs(bytes, &out)) return true;
  // ReadArgs may have filled some arguments before it failed; none of them are passed on.
  out.clear();
  return false;
}

// Gives the same answer as DecodeArgs without producing the arguments, for a caller that needs no
// values.
bool ValidateArgs(std::span<const uint8_t> bytes) { return ReadArgs(bytes, nullptr); }

// Each axis may reach the limit itself in either direction; infinity is outside it.
bool IsSaneVec3(const Vec3& v) {
  // The negated form also refuses NaN, which compares false with everything.
  auto ok = [](float f) { return f >= -limits::kMaxCoordinate && f <= limits::kMaxCoordinate; };
  return ok(v.x) && ok(v.y) && ok(v.z);
}

bool IsSaneQuat(const Quat& q) {
  // The squared length, which is 1 for a unit rotation and saves a square root. The bounds allow
  // lengths from about 0.89 to 1.12, enough for rounding, and refuse an all-zero quaternion. The
  // value is not normalised here.
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  return n >= 0.8f && n <= 1.25f;  // NaN and infinity fail both
}

// Has no result to check: the fields are fixed-width numbers with no bound to break. The output
// carries no kind byte, so the receiver must already know that it is a pose.
void EncodePose(const Pose& pose, std::vector<uint8_t>& out) {
  out.clear();
  Writer w(out);
  Fields(w, pose);
}

bool DecodePose(std::span<const uint8_t> bytes, Pose& out) {
  // With the exact length required up front, there is no need to look for leftover bytes at the
  // end.
  if (bytes.size() != kPoseBytes) return false;
  Reader r(bytes);
  // Filled as a local and copied out after the checks, so a refused packet leaves the caller's
  // pose as it was.
  Pose pose;
  Fields(r, pose);
  if (!r.ok() || !IsSaneVec3(pose.position) || !IsSaneQuat(pose.rotation)) return false;
  out = pose;
  return true;
}

// Derived from the type held, not from the variant's index, so the order of the alternatives does
// not matter.
MsgKind KindOf(const ClientMessage& message) {
  return std::visit([](const auto& m) { return kKindOf<std::decay_t<decltype(m)>>; }, message);
}
MsgKind KindOf(const ServerMessage& message) {
  return std::visit([](const auto& m) { return kKindOf<std::decay_t<decltype(m)>>; }, message);
}

// The two directions have separate size limits; the overload chosen by the message type applies
// the right one, here and in Decode.
bool Encode(const ClientMessage& message, std::vector<uint8_t>& out) {
  return EncodeAny(message, out, limits::kMaxClientMessageBytes);
}
bool Encode(const ServerMessage& message, std::vector<uint8_t>& out) {
  return EncodeAny(message, out, limits::kMaxServerMessageBytes);
}

// Passing the same `out` for each packet lets repeated kinds reuse their storage.
DecodeResult Decode(std::span<const uint8_t> bytes, ClientMessage& out) {
  return DecodeAny(bytes, out, limits::kMaxClientMessageBytes);
}
DecodeResult Decode(std::span<const uint8_t> bytes, ServerMessage& out) {
  return DecodeAny(bytes, out, limits::kMaxServerMessageBytes);
}

std::string_view MsgKindName(MsgKind kind) {
  // The cases come from the same lists as the kinds, so a new message gets its name without an
  // edit here. A value cast from an unlisted byte falls through to "unknown".
  switch (kind) {
#define NET_NAME(T, value) \
  case MsgKind::T: return #T;
    NET_CLIENT_MESSAGES(NET_NAME)
    NET_SERVER_MESSAGES(NET_NAME)
#undef NET_NAME
  }
  return "unknown";
}

std::string_view DisconnectReasonName(DisconnectReason reason) {
  // With no default label, a compiler can warn when a new reason has no text; the return after the
  // switch covers values outside the enum.
  switch (reason) {
    case DisconnectReason::None: return "none";
    case DisconnectReason::ServerShutdown: return "server shutdown";
    case DisconnectReason::MaxCcu: return "concurrent-user limit reached";
    case DisconnectReason::ProtocolVersion: return "protocol version mismatch";
    case DisconnectReason::ProtocolError: return "protocol error";
    case DisconnectReason::RateLimited: return "rate limit exceeded";
    case DisconnectReason::Timeout: return "heartbeat timeout";
    case DisconnectReason::Replaced: return "replaced by a newer connection";
    case DisconnectReason::SlowPeer: return "outgoing queue overflowed";
    case DisconnectReason::AddressLimit: return "too many connections from its address";
  }
  return "unknown";
}

std::string_view DecodeErrorName(DecodeError error) {
  switch (error) {
    case DecodeError::None: return "none";
    case DecodeError::Empty: return "empty packet";
    case DecodeError::UnknownKind: return "unknown message kind";
    case DecodeError::Truncated: return "truncated";
    case DecodeError::TooLong: return "over its size limit";
    case DecodeError::BadValue: return "bad value";
    case DecodeError::BadText: return "bad text";
    case DecodeError::TrailingBytes: return "trailing bytes";
  }
  return "unknown";
}

// Works on the raw packet without a full decode, so it can answer even when the rest of the Hello
// is malformed or laid out differently. Anything else, including a Hello under three bytes, gives
// nullopt.
std::optional<uint16_t> PeekHelloVersion(std::span<const uint8_t> bytes) {
  // The kind byte, then the version as u16: the one layout every version keeps.
  if (bytes.size() < 3 || bytes[0] != static_cast<uint8_t>(MsgKind::Hello)) return std::nullopt;
  // Low byte first, to match Writer::U16; the shift binds tighter than the |.
  return static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
}

// Produces one quoted line of printable ASCII. The letter a, a quote and a newline come out as
// "a\"\x0a". maxBytes limits the input, and an escaped byte takes up to four characters, so the
// result can be longer than that.
std::string EscapeForLog(std::string_view text, size_t maxBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The 8 leaves room for the two quotes and the three dots; text with many escapes makes the
  // string grow.
  out.reserve(std::min(text.size(), maxBytes) + 8);
  out.push_back('"');
  const size_t n = std::min(text.size(), maxBytes);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    // The backslash is escaped as well, so that a literal \x0a in the text cannot be mistaken for
    // an escaped newline.
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // Bytes of 0x7F and above are escaped one at a time, so invalid UTF-8 or a character cut in
      // half by maxBytes does no harm.
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  out.push_back('"');
  // Placed after the closing quote, so it cannot be read as part of the text.
  if (text.size() > maxBytes) out += "...";
  return out;
}

// Text must be valid UTF-8 and free of characters that would break or reorder the line it is shown
// on. An accented letter such as U+00E9 passes, while U+0085 is refused. Empty text passes, so a
// caller that needs a name must test for that separately.
bool IsCleanName(std::string_view text) {
  while (!text.empty()) {
    uint32_t cp;
    const size_t n = Utf8SequenceLength(text, cp);
    if (n == 0) return false;
    // C0 and C1 controls, DEL, and the bidirectional overrides that reorder a line.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
      return false;
    }
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace net
