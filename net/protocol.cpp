#include "net/protocol.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace net {
namespace {

static_assert(std::endian::native == std::endian::little, "the encoding copies floats as little-endian bytes");

// ---------------------------------------------------------------------------
// UTF-8

// Length of the valid UTF-8 sequence at the front of `s`, 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s, uint32_t& codePoint) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  size_t len;
  uint32_t cp;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not text.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  codePoint = cp;
  return len;
}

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
    s.remove_prefix(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Writer: appends to a byte vector and remembers whether a bound was broken.

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }

  void U8(uint8_t v) { out_.push_back(v); }
  void Bool(bool v) { out_.push_back(v ? 1 : 0); }
  void U16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void VarU32(uint32_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(v));
  }
  void VarI32(int32_t v) { VarU32((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)); }
  void F32(float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out_.insert(out_.end(), b, b + 4);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Str(std::string_view s, size_t maxLen, size_t minLen = 0) {
    if (s.size() > maxLen || s.size() < minLen || !IsUtf8(s)) ok_ = false;
    VarU32(static_cast<uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void Bytes(std::span<const uint8_t> b, size_t maxLen) {
    if (b.size() > maxLen) ok_ = false;
    VarU32(static_cast<uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  void Count(size_t n, size_t maxCount) {
    if (n > maxCount) ok_ = false;
    VarU32(static_cast<uint32_t>(n));
  }
  void V3(const Vec3& v) { F32(v.x), F32(v.y), F32(v.z); }
  void Q(const Quat& q) { F32(q.x), F32(q.y), F32(q.z), F32(q.w); }

 private:
  std::vector<uint8_t>& out_;
  bool ok_ = true;
};

// ---------------------------------------------------------------------------
// Reader: bounds-checked reads; the first failure sticks and names its field.

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : data_(bytes) {}
  bool ok() const { return result_.error == DecodeError::None; }
  const DecodeResult& result() const { return result_; }
  size_t left() const { return data_.size() - pos_; }

  void Fail(DecodeError e, std::string_view field) {
    if (ok()) result_ = {e, field};
  }

  uint8_t U8(std::string_view field) {
    if (!ok()) return 0;
    if (left() < 1) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    return data_[pos_++];
  }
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
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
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
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  // A length checked against its bound and against what is left.
  size_t Length(size_t maxLen, std::string_view field) {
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
    if (static_cast<uint64_t>(n) * minItemBytes > left()) {
      Fail(DecodeError::Truncated, field);
      return 0;
    }
    return n;
  }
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
  void Str(std::string& out, size_t maxLen, std::string_view field, size_t minLen = 0) {
    const std::string_view s = StrView(maxLen, field, minLen);
    out.assign(s.data(), s.size());
  }
  std::span<const uint8_t> BytesView(size_t maxLen, std::string_view field) {
    const size_t n = Length(maxLen, field);
    if (!ok()) return {};
    auto b = data_.subspan(pos_, n);
    pos_ += n;
    return b;
  }
  void Bytes(std::vector<uint8_t>& out, size_t maxLen, std::string_view field) {
    const auto b = BytesView(maxLen, field);
    out.assign(b.begin(), b.end());
  }
  Vec3 V3(std::string_view field) {
    Vec3 v;
    v.x = F32(field), v.y = F32(field), v.z = F32(field);
    return v;
  }
  Quat Q(std::string_view field) {
    Quat q;
    q.x = F32(field), q.y = F32(field), q.z = F32(field), q.w = F32(field);
    return q;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  DecodeResult result_;
};

// ---------------------------------------------------------------------------
// Shared field groups

void WriteValue(Writer& w, const Value& v) {
  switch (v.index()) {
    case 0: w.U8(0), w.VarI32(std::get<int32_t>(v)); break;
    case 1: w.U8(1), w.F32(std::get<float>(v)); break;
    case 2: w.U8(2), w.Bool(std::get<bool>(v)); break;
    default: w.U8(3), w.Str(std::get<std::string>(v), limits::kMaxPropertyString); break;
  }
}

void ReadValue(Reader& r, Value& out, std::string_view field) {
  switch (r.U8(field)) {
    case 0: out = r.VarI32(field); break;
    case 1: out = r.F32(field); break;
    case 2: out = r.Bool(field); break;
    case 3: {
      const std::string_view s = r.StrView(limits::kMaxPropertyString, field);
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

void WriteProperties(Writer& w, const Properties& props) {
  w.Count(props.size(), limits::kMaxProperties);
  for (size_t i = 0; i < props.size(); ++i) {
    w.Str(props[i].first, limits::kMaxKey, 1);
    // A table with one key twice is refused by the reader; refuse it here too.
    for (size_t j = 0; j < i; ++j) {
      if (props[j].first == props[i].first) w.Fail();
    }
    WriteValue(w, props[i].second);
  }
}

void ReadProperties(Reader& r, Properties& out, std::string_view field) {
  // Each entry: key length byte, at least one key byte, tag, value byte.
  const size_t n = r.Count(limits::kMaxProperties, 4, field);
  out.resize(n);
  for (size_t i = 0; i < n && r.ok(); ++i) {
    r.Str(out[i].first, limits::kMaxKey, field, 1);
    for (size_t j = 0; j < i && r.ok(); ++j) {
      if (out[j].first == out[i].first) r.Fail(DecodeError::BadValue, field);
    }
    ReadValue(r, out[i].second, field);
  }
}

void WriteStrings(Writer& w, const std::vector<std::string>& list, size_t maxCount, size_t maxLen, size_t minLen) {
  w.Count(list.size(), maxCount);
  for (const auto& s : list) w.Str(s, maxLen, minLen);
}

void ReadStrings(Reader& r, std::vector<std::string>& out, size_t maxCount, size_t maxLen, size_t minLen,
                 std::string_view field) {
  const size_t n = r.Count(maxCount, 1 + minLen, field);
  out.resize(n);
  for (size_t i = 0; i < n && r.ok(); ++i) r.Str(out[i], maxLen, field, minLen);
}

void WritePlayer(Writer& w, const PlayerInfo& p) {
  w.VarI32(p.actorNumber);
  w.Str(p.nickName, limits::kMaxNickName);
  w.Bool(p.isInactive);
  WriteProperties(w, p.properties);
}

void ReadPlayer(Reader& r, PlayerInfo& p, std::string_view field) {
  p.actorNumber = r.VarI32(field);
  r.Str(p.nickName, limits::kMaxNickName, field);
  p.isInactive = r.Bool(field);
  ReadProperties(r, p.properties, field);
}

// ---------------------------------------------------------------------------
// Remote call arguments

enum ArgTag : uint8_t { kArgInt, kArgFloat, kArgBool, kArgString, kArgVec3, kArgQuat, kArgStrings, kArgTagCount };

void WriteArg(Writer& w, const Arg& a) {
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
          WriteStrings(w, v, limits::kMaxArgListItems, limits::kMaxArgString, 0);
        }
      },
      a);
}

// Reads one argument; with `out` null it only checks it.
void ReadArg(Reader& r, Arg* out) {
  constexpr std::string_view kField = "args";
  const uint8_t tag = r.U8(kField);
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
      const size_t n = r.Count(limits::kMaxArgListItems, 1, kField);
      std::vector<std::string> list;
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

bool ReadArgs(std::span<const uint8_t> bytes, std::vector<Arg>* out) {
  if (bytes.size() > limits::kMaxArgsBytes) return false;
  Reader r(bytes);
  const size_t n = r.Count(limits::kMaxArgs, 2, "args");
  if (out) {
    out->clear();
    out->resize(n);
  }
  for (size_t i = 0; i < n && r.ok(); ++i) ReadArg(r, out ? &(*out)[i] : nullptr);
  return r.ok() && r.left() == 0;
}

// ---------------------------------------------------------------------------
// Messages: one Write and one Read per struct.

template <class T>
T& Hold(auto& variant) {
  if (!std::holds_alternative<T>(variant)) variant.template emplace<T>();
  return std::get<T>(variant);
}

// client -> server

void Write(Writer& w, const Hello& m) {
  w.U16(m.protocolVersion);
  w.Str(m.gameVersion, limits::kMaxGameVersion);
  w.Str(m.userId, limits::kMaxUserId);
  w.Str(m.nickName, limits::kMaxNickName);
  w.Str(m.resumeToken, limits::kMaxResumeToken);
}
void Read(Reader& r, Hello& m) {
  m.protocolVersion = r.U16("Hello.protocolVersion");
  // A client of another protocol version may lay out the rest differently; the kind and
  // the version are all the server needs to refuse it with the right reason.
  if (m.protocolVersion != kProtocolVersion) {
    m.gameVersion.clear(), m.userId.clear(), m.nickName.clear(), m.resumeToken.clear();
    return;
  }
  r.Str(m.gameVersion, limits::kMaxGameVersion, "Hello.gameVersion");
  r.Str(m.userId, limits::kMaxUserId, "Hello.userId");
  r.Str(m.nickName, limits::kMaxNickName, "Hello.nickName");
  r.Str(m.resumeToken, limits::kMaxResumeToken, "Hello.resumeToken");
}

void Write(Writer& w, const Ping& m) { w.VarU32(m.clientTimeMs); }
void Read(Reader& r, Ping& m) { m.clientTimeMs = r.VarU32("Ping.clientTimeMs"); }

void Write(Writer&, const JoinLobby&) {}
void Read(Reader&, JoinLobby&) {}
void Write(Writer&, const LeaveLobby&) {}
void Read(Reader&, LeaveLobby&) {}

void Write(Writer& w, const CreateRoom& m) {
  w.Str(m.name, limits::kMaxRoomName, 1);
  w.U8(m.maxPlayers);
  w.Bool(m.isVisible);
  w.Bool(m.isOpen);
  WriteProperties(w, m.roomProperties);
  WriteStrings(w, m.lobbyKeys, limits::kMaxLobbyKeys, limits::kMaxKey, 1);
  WriteProperties(w, m.playerProperties);
}
void Read(Reader& r, CreateRoom& m) {
  r.Str(m.name, limits::kMaxRoomName, "CreateRoom.name", 1);
  m.maxPlayers = r.U8("CreateRoom.maxPlayers");
  m.isVisible = r.Bool("CreateRoom.isVisible");
  m.isOpen = r.Bool("CreateRoom.isOpen");
  ReadProperties(r, m.roomProperties, "CreateRoom.roomProperties");
  ReadStrings(r, m.lobbyKeys, limits::kMaxLobbyKeys, limits::kMaxKey, 1, "CreateRoom.lobbyKeys");
  ReadProperties(r, m.playerProperties, "CreateRoom.playerProperties");
}

void Write(Writer& w, const JoinRoom& m) {
  w.Str(m.name, limits::kMaxRoomName, 1);
  WriteProperties(w, m.playerProperties);
  w.Bool(m.rejoinOnly);
}
void Read(Reader& r, JoinRoom& m) {
  r.Str(m.name, limits::kMaxRoomName, "JoinRoom.name", 1);
  ReadProperties(r, m.playerProperties, "JoinRoom.playerProperties");
  m.rejoinOnly = r.Bool("JoinRoom.rejoinOnly");
}

void Write(Writer& w, const LeaveRoom& m) { w.Bool(m.becomeInactive); }
void Read(Reader& r, LeaveRoom& m) { m.becomeInactive = r.Bool("LeaveRoom.becomeInactive"); }

void Write(Writer& w, const SetNickName& m) { w.Str(m.nickName, limits::kMaxNickName); }
void Read(Reader& r, SetNickName& m) { r.Str(m.nickName, limits::kMaxNickName, "SetNickName.nickName"); }

void Write(Writer& w, const SetPlayerProperties& m) {
  w.VarI32(m.actorNumber);
  WriteProperties(w, m.changes);
}
void Read(Reader& r, SetPlayerProperties& m) {
  m.actorNumber = r.VarI32("SetPlayerProperties.actorNumber");
  ReadProperties(r, m.changes, "SetPlayerProperties.changes");
}

void Write(Writer& w, const SetRoomFlags& m) {
  uint8_t bits = 0;
  if (m.isOpen) bits |= 1 | (*m.isOpen ? 2 : 0);
  if (m.isVisible) bits |= 4 | (*m.isVisible ? 8 : 0);
  w.U8(bits);
}
void Read(Reader& r, SetRoomFlags& m) {
  const uint8_t bits = r.U8("SetRoomFlags.bits");
  // A value bit without its presence bit is not something our encoder makes.
  if (bits > 15 || ((bits & 2) && !(bits & 1)) || ((bits & 8) && !(bits & 4))) {
    r.Fail(DecodeError::BadValue, "SetRoomFlags.bits");
  }
  m.isOpen = (bits & 1) ? std::optional<bool>((bits & 2) != 0) : std::nullopt;
  m.isVisible = (bits & 4) ? std::optional<bool>((bits & 8) != 0) : std::nullopt;
}

void Write(Writer& w, const RemovePlayer& m) { w.VarI32(m.actorNumber); }
void Read(Reader& r, RemovePlayer& m) { m.actorNumber = r.VarI32("RemovePlayer.actorNumber"); }

void Write(Writer& w, const LoadLevel& m) {
  w.VarI32(m.buildIndex);
  w.Str(m.sceneName, limits::kMaxSceneName);
}
void Read(Reader& r, LoadLevel& m) {
  m.buildIndex = r.VarI32("LoadLevel.buildIndex");
  r.Str(m.sceneName, limits::kMaxSceneName, "LoadLevel.sceneName");
  if (r.ok() && m.buildIndex < 0 && m.sceneName.empty()) r.Fail(DecodeError::BadValue, "LoadLevel.sceneName");
}

void Write(Writer& w, const SendRpc& m) {
  w.VarI32(m.viewId);
  w.Str(m.method, limits::kMaxMethodName, 1);
  w.U8(static_cast<uint8_t>(m.delivery));
  w.VarI32(m.targetActor);
  w.Bytes(m.args, limits::kMaxArgsBytes);
}
void Read(Reader& r, SendRpc& m) {
  m.viewId = r.VarI32("SendRpc.viewId");
  r.Str(m.method, limits::kMaxMethodName, "SendRpc.method", 1);
  const uint8_t delivery = r.U8("SendRpc.delivery");
  if (delivery > static_cast<uint8_t>(RpcDelivery::AllBufferedViaServer)) r.Fail(DecodeError::BadValue, "SendRpc.delivery");
  m.delivery = static_cast<RpcDelivery>(delivery);
  m.targetActor = r.VarI32("SendRpc.targetActor");
  r.Bytes(m.args, limits::kMaxArgsBytes, "SendRpc.args");
}

void Write(Writer& w, const Spawn& m) {
  w.VarI32(m.viewId);
  w.Str(m.templateName, limits::kMaxTemplateName, 1);
  w.V3(m.position);
  w.Q(m.rotation);
}
void Read(Reader& r, Spawn& m) {
  m.viewId = r.VarI32("Spawn.viewId");
  r.Str(m.templateName, limits::kMaxTemplateName, "Spawn.templateName", 1);
  m.position = r.V3("Spawn.position");
  m.rotation = r.Q("Spawn.rotation");
}

void Write(Writer& w, const Despawn& m) { w.VarI32(m.viewId); }
void Read(Reader& r, Despawn& m) { m.viewId = r.VarI32("Despawn.viewId"); }

void Write(Writer& w, const SendState& m) {
  w.VarI32(m.viewId);
  w.Bytes(m.data, limits::kMaxStateBytes);
}
void Read(Reader& r, SendState& m) {
  m.viewId = r.VarI32("SendState.viewId");
  r.Bytes(m.data, limits::kMaxStateBytes, "SendState.data");
}

// server -> client

void Write(Writer& w, const Welcome& m) {
  w.U16(m.protocolVersion);
  w.Str(m.userId, limits::kMaxUserId);
  w.Str(m.resumeToken, limits::kMaxResumeToken);
  w.VarU32(m.serverTimeMs);
  w.Str(m.region, limits::kMaxRegion);
  w.U16(m.heartbeatIntervalMs);
}
void Read(Reader& r, Welcome& m) {
  m.protocolVersion = r.U16("Welcome.protocolVersion");
  r.Str(m.userId, limits::kMaxUserId, "Welcome.userId");
  r.Str(m.resumeToken, limits::kMaxResumeToken, "Welcome.resumeToken");
  m.serverTimeMs = r.VarU32("Welcome.serverTimeMs");
  r.Str(m.region, limits::kMaxRegion, "Welcome.region");
  m.heartbeatIntervalMs = r.U16("Welcome.heartbeatIntervalMs");
}

void Write(Writer& w, const Pong& m) {
  w.VarU32(m.clientTimeMs);
  w.VarU32(m.serverTimeMs);
}
void Read(Reader& r, Pong& m) {
  m.clientTimeMs = r.VarU32("Pong.clientTimeMs");
  m.serverTimeMs = r.VarU32("Pong.serverTimeMs");
}

void Write(Writer&, const LobbyJoined&) {}
void Read(Reader&, LobbyJoined&) {}
void Write(Writer&, const LobbyLeft&) {}
void Read(Reader&, LobbyLeft&) {}

void Write(Writer& w, const RoomList& m) {
  w.Bool(m.fullList);
  w.Count(m.rooms.size(), limits::kMaxRoomListEntries);
  for (const auto& e : m.rooms) {
    w.Str(e.name, limits::kMaxRoomName, 1);
    w.U8(e.playerCount);
    w.U8(e.maxPlayers);
    uint8_t flags = (e.isOpen ? 1 : 0) | (e.isVisible ? 2 : 0) | (e.removed ? 4 : 0);
    w.U8(flags);
    WriteProperties(w, e.properties);
  }
}
void Read(Reader& r, RoomList& m) {
  m.fullList = r.Bool("RoomList.fullList");
  // Each entry: name length and byte, two counts, flags, property count.
  const size_t n = r.Count(limits::kMaxRoomListEntries, 6, "RoomList.rooms");
  m.rooms.resize(n);
  for (size_t i = 0; i < n && r.ok(); ++i) {
    auto& e = m.rooms[i];
    r.Str(e.name, limits::kMaxRoomName, "RoomList.name", 1);
    e.playerCount = r.U8("RoomList.playerCount");
    e.maxPlayers = r.U8("RoomList.maxPlayers");
    const uint8_t flags = r.U8("RoomList.flags");
    if (flags > 7) r.Fail(DecodeError::BadValue, "RoomList.flags");
    e.isOpen = flags & 1, e.isVisible = flags & 2, e.removed = flags & 4;
    ReadProperties(r, e.properties, "RoomList.properties");
  }
}

void Write(Writer& w, const CreateRoomFailed& m) {
  w.VarI32(m.code);
  w.Str(m.message, limits::kMaxMessageText);
}
void Read(Reader& r, CreateRoomFailed& m) {
  m.code = r.VarI32("CreateRoomFailed.code");
  r.Str(m.message, limits::kMaxMessageText, "CreateRoomFailed.message");
}

void Write(Writer& w, const JoinedRoom& m) {
  w.Bool(m.created);
  w.Bool(m.rejoined);
  w.Str(m.name, limits::kMaxRoomName, 1);
  w.U8(m.maxPlayers);
  w.Bool(m.isOpen);
  w.Bool(m.isVisible);
  WriteProperties(w, m.roomProperties);
  WriteStrings(w, m.lobbyKeys, limits::kMaxLobbyKeys, limits::kMaxKey, 1);
  w.VarI32(m.localActorNumber);
  w.VarI32(m.masterActorNumber);
  w.Count(m.players.size(), limits::kMaxPlayersPerRoom);
  for (const auto& p : m.players) WritePlayer(w, p);
  w.Bool(m.level.loaded);
  w.VarI32(m.level.buildIndex);
  w.Str(m.level.sceneName, limits::kMaxSceneName);
}
void Read(Reader& r, JoinedRoom& m) {
  m.created = r.Bool("JoinedRoom.created");
  m.rejoined = r.Bool("JoinedRoom.rejoined");
  r.Str(m.name, limits::kMaxRoomName, "JoinedRoom.name", 1);
  m.maxPlayers = r.U8("JoinedRoom.maxPlayers");
  m.isOpen = r.Bool("JoinedRoom.isOpen");
  m.isVisible = r.Bool("JoinedRoom.isVisible");
  ReadProperties(r, m.roomProperties, "JoinedRoom.roomProperties");
  ReadStrings(r, m.lobbyKeys, limits::kMaxLobbyKeys, limits::kMaxKey, 1, "JoinedRoom.lobbyKeys");
  m.localActorNumber = r.VarI32("JoinedRoom.localActorNumber");
  m.masterActorNumber = r.VarI32("JoinedRoom.masterActorNumber");
  // Each player: actor, nick length, inactive flag, property count.
  const size_t n = r.Count(limits::kMaxPlayersPerRoom, 4, "JoinedRoom.players");
  m.players.resize(n);
  for (size_t i = 0; i < n && r.ok(); ++i) ReadPlayer(r, m.players[i], "JoinedRoom.players");
  m.level.loaded = r.Bool("JoinedRoom.level");
  m.level.buildIndex = r.VarI32("JoinedRoom.level");
  r.Str(m.level.sceneName, limits::kMaxSceneName, "JoinedRoom.level");
}

void Write(Writer& w, const JoinRoomFailed& m) {
  w.VarI32(m.code);
  w.Str(m.message, limits::kMaxMessageText);
}
void Read(Reader& r, JoinRoomFailed& m) {
  m.code = r.VarI32("JoinRoomFailed.code");
  r.Str(m.message, limits::kMaxMessageText, "JoinRoomFailed.message");
}

void Write(Writer&, const LeftRoom&) {}
void Read(Reader&, LeftRoom&) {}

void Write(Writer& w, const PlayerEntered& m) {
  WritePlayer(w, m.player);
  w.Bool(m.returned);
}
void Read(Reader& r, PlayerEntered& m) {
  ReadPlayer(r, m.player, "PlayerEntered.player");
  m.returned = r.Bool("PlayerEntered.returned");
}

void Write(Writer& w, const PlayerLeft& m) {
  w.VarI32(m.actorNumber);
  w.Bool(m.becameInactive);
}
void Read(Reader& r, PlayerLeft& m) {
  m.actorNumber = r.VarI32("PlayerLeft.actorNumber");
  m.becameInactive = r.Bool("PlayerLeft.becameInactive");
}

void Write(Writer& w, const MasterChanged& m) { w.VarI32(m.actorNumber); }
void Read(Reader& r, MasterChanged& m) { m.actorNumber = r.VarI32("MasterChanged.actorNumber"); }

void Write(Writer& w, const PlayerPropertiesChanged& m) {
  w.VarI32(m.actorNumber);
  WriteProperties(w, m.changes);
}
void Read(Reader& r, PlayerPropertiesChanged& m) {
  m.actorNumber = r.VarI32("PlayerPropertiesChanged.actorNumber");
  ReadProperties(r, m.changes, "PlayerPropertiesChanged.changes");
}

void Write(Writer& w, const NickNameChanged& m) {
  w.VarI32(m.actorNumber);
  w.Str(m.nickName, limits::kMaxNickName);
}
void Read(Reader& r, NickNameChanged& m) {
  m.actorNumber = r.VarI32("NickNameChanged.actorNumber");
  r.Str(m.nickName, limits::kMaxNickName, "NickNameChanged.nickName");
}

void Write(Writer& w, const RoomFlagsChanged& m) {
  w.Bool(m.isOpen);
  w.Bool(m.isVisible);
}
void Read(Reader& r, RoomFlagsChanged& m) {
  m.isOpen = r.Bool("RoomFlagsChanged.isOpen");
  m.isVisible = r.Bool("RoomFlagsChanged.isVisible");
}

void Write(Writer& w, const RpcReceived& m) {
  w.VarI32(m.senderActor);
  w.VarU32(m.serverTimeMs);
  w.VarI32(m.viewId);
  w.Str(m.method, limits::kMaxMethodName, 1);
  w.Bytes(m.args, limits::kMaxArgsBytes);
  w.Bool(m.senderWasMaster);
}
void Read(Reader& r, RpcReceived& m) {
  m.senderActor = r.VarI32("RpcReceived.senderActor");
  m.serverTimeMs = r.VarU32("RpcReceived.serverTimeMs");
  m.viewId = r.VarI32("RpcReceived.viewId");
  r.Str(m.method, limits::kMaxMethodName, "RpcReceived.method", 1);
  r.Bytes(m.args, limits::kMaxArgsBytes, "RpcReceived.args");
  m.senderWasMaster = r.Bool("RpcReceived.senderWasMaster");
}

void Write(Writer& w, const Spawned& m) {
  w.VarI32(m.ownerActor);
  w.VarU32(m.serverTimeMs);
  w.VarI32(m.viewId);
  w.Str(m.templateName, limits::kMaxTemplateName, 1);
  w.V3(m.position);
  w.Q(m.rotation);
}
void Read(Reader& r, Spawned& m) {
  m.ownerActor = r.VarI32("Spawned.ownerActor");
  m.serverTimeMs = r.VarU32("Spawned.serverTimeMs");
  m.viewId = r.VarI32("Spawned.viewId");
  r.Str(m.templateName, limits::kMaxTemplateName, "Spawned.templateName", 1);
  m.position = r.V3("Spawned.position");
  m.rotation = r.Q("Spawned.rotation");
}

void Write(Writer& w, const Despawned& m) { w.VarI32(m.viewId); }
void Read(Reader& r, Despawned& m) { m.viewId = r.VarI32("Despawned.viewId"); }

void Write(Writer& w, const LevelLoadRequested& m) {
  w.VarI32(m.senderActor);
  w.VarI32(m.buildIndex);
  w.Str(m.sceneName, limits::kMaxSceneName);
}
void Read(Reader& r, LevelLoadRequested& m) {
  m.senderActor = r.VarI32("LevelLoadRequested.senderActor");
  m.buildIndex = r.VarI32("LevelLoadRequested.buildIndex");
  r.Str(m.sceneName, limits::kMaxSceneName, "LevelLoadRequested.sceneName");
}

void Write(Writer& w, const StateReceived& m) {
  w.VarI32(m.senderActor);
  w.VarI32(m.viewId);
  w.Bytes(m.data, limits::kMaxStateBytes);
}
void Read(Reader& r, StateReceived& m) {
  m.senderActor = r.VarI32("StateReceived.senderActor");
  m.viewId = r.VarI32("StateReceived.viewId");
  r.Bytes(m.data, limits::kMaxStateBytes, "StateReceived.data");
}

void Write(Writer& w, const OperationRefused& m) {
  w.U8(static_cast<uint8_t>(m.operation));
  w.VarI32(m.code);
  w.Str(m.message, limits::kMaxMessageText);
}
void Read(Reader& r, OperationRefused& m) {
  m.operation = static_cast<MsgKind>(r.U8("OperationRefused.operation"));
  m.code = r.VarI32("OperationRefused.code");
  r.Str(m.message, limits::kMaxMessageText, "OperationRefused.message");
}

void Write(Writer& w, const Redirect& m) {
  w.U8(static_cast<uint8_t>(m.operation));
  w.Str(m.host, limits::kMaxHostName, 1);
  w.U16(m.port);
}
void Read(Reader& r, Redirect& m) {
  m.operation = static_cast<MsgKind>(r.U8("Redirect.operation"));
  r.Str(m.host, limits::kMaxHostName, "Redirect.host", 1);
  m.port = r.U16("Redirect.port");
}

// Kind <-> alternative tables, checked at compile time so that a message added to a
// variant without its kind does not build.
template <class T>
constexpr bool kIsMessage = false;
template <class T>
constexpr MsgKind kKindOf = MsgKind::Hello;
#define NET_KIND(T, value)                   \
  template <>                                \
  constexpr bool kIsMessage<T> = true;       \
  template <>                                \
  constexpr MsgKind kKindOf<T> = MsgKind::T; \
  static_assert(static_cast<uint8_t>(MsgKind::T) == (value));
NET_CLIENT_MESSAGES(NET_KIND)
NET_SERVER_MESSAGES(NET_KIND)
#undef NET_KIND
#define NET_DIRECTION(T, value) static_assert((value) < kFirstServerKind, #T " is a client kind");
NET_CLIENT_MESSAGES(NET_DIRECTION)
#undef NET_DIRECTION
#define NET_DIRECTION(T, value) static_assert((value) >= kFirstServerKind, #T " is a server kind");
NET_SERVER_MESSAGES(NET_DIRECTION)
#undef NET_DIRECTION

template <class Variant>
bool EncodeAny(const Variant& message, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  Writer w(out);
  std::visit(
      [&w](const auto& m) {
        static_assert(kIsMessage<std::decay_t<decltype(m)>>, "every alternative is in the message list");
        w.U8(static_cast<uint8_t>(kKindOf<std::decay_t<decltype(m)>>));
        Write(w, m);
      },
      message);
  if (!w.ok() || out.size() > maxBytes) {
    out.clear();
    return false;
  }
  return true;
}

template <class Variant, size_t I = 0>
bool DecodeAlternative(uint8_t kind, Reader& r, Variant& out) {
  if constexpr (I == std::variant_size_v<Variant>) {
    return false;
  } else {
    using T = std::variant_alternative_t<I, Variant>;
    if (kind == static_cast<uint8_t>(kKindOf<T>)) {
      Read(r, Hold<T>(out));
      return true;
    }
    return DecodeAlternative<Variant, I + 1>(kind, r, out);
  }
}

template <class Variant>
DecodeResult DecodeAny(std::span<const uint8_t> bytes, Variant& out, size_t maxBytes) {
  if (bytes.empty()) return {DecodeError::Empty, "kind"};
  if (bytes.size() > maxBytes) return {DecodeError::TooLong, "message"};
  Reader r(bytes.subspan(1));
  if (!DecodeAlternative(bytes[0], r, out)) return {DecodeError::UnknownKind, "kind"};
  if (!r.ok()) return r.result();
  // A Hello of another protocol version ends early on purpose (see Read(Hello)).
  if constexpr (std::is_same_v<Variant, ClientMessage>) {
    if (const auto* hello = std::get_if<Hello>(&out); hello && hello->protocolVersion != kProtocolVersion) return {};
  }
  if (r.left() != 0) return {DecodeError::TrailingBytes, "message"};
  return {};
}

}  // namespace

bool EncodeArgs(std::span<const Arg> args, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  Writer w(out);
  w.Count(args.size(), limits::kMaxArgs);
  for (const auto& a : args) WriteArg(w, a);
  if (!w.ok() || out.size() - start > limits::kMaxArgsBytes) {
    out.resize(start);
    return false;
  }
  return true;
}

bool DecodeArgs(std::span<const uint8_t> bytes, std::vector<Arg>& out) {
  if (ReadArgs(bytes, &out)) return true;
  out.clear();
  return false;
}

bool ValidateArgs(std::span<const uint8_t> bytes) { return ReadArgs(bytes, nullptr); }

bool IsSaneVec3(const Vec3& v) {
  // The negated form also refuses NaN, which compares false with everything.
  auto ok = [](float f) { return f >= -limits::kMaxCoordinate && f <= limits::kMaxCoordinate; };
  return ok(v.x) && ok(v.y) && ok(v.z);
}

bool IsSaneQuat(const Quat& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  return n >= 0.8f && n <= 1.25f;  // NaN and infinity fail both
}

void EncodePose(const Pose& pose, std::vector<uint8_t>& out) {
  out.clear();
  Writer w(out);
  w.V3(pose.position);
  w.Q(pose.rotation);
  w.U32(pose.sentAtMs);
}

bool DecodePose(std::span<const uint8_t> bytes, Pose& out) {
  if (bytes.size() != kPoseBytes) return false;
  Reader r(bytes);
  Pose pose;
  pose.position = r.V3("pose");
  pose.rotation = r.Q("pose");
  pose.sentAtMs = r.U32("pose");
  if (!r.ok() || !IsSaneVec3(pose.position) || !IsSaneQuat(pose.rotation)) return false;
  out = pose;
  return true;
}

MsgKind KindOf(const ClientMessage& message) {
  return std::visit([](const auto& m) { return kKindOf<std::decay_t<decltype(m)>>; }, message);
}
MsgKind KindOf(const ServerMessage& message) {
  return std::visit([](const auto& m) { return kKindOf<std::decay_t<decltype(m)>>; }, message);
}

bool Encode(const ClientMessage& message, std::vector<uint8_t>& out) {
  return EncodeAny(message, out, limits::kMaxClientMessageBytes);
}
bool Encode(const ServerMessage& message, std::vector<uint8_t>& out) {
  return EncodeAny(message, out, limits::kMaxServerMessageBytes);
}

DecodeResult Decode(std::span<const uint8_t> bytes, ClientMessage& out) {
  return DecodeAny(bytes, out, limits::kMaxClientMessageBytes);
}
DecodeResult Decode(std::span<const uint8_t> bytes, ServerMessage& out) {
  return DecodeAny(bytes, out, limits::kMaxServerMessageBytes);
}

std::string_view MsgKindName(MsgKind kind) {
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

std::optional<uint16_t> PeekHelloVersion(std::span<const uint8_t> bytes) {
  // The kind byte, then the version as u16: the one layout every version keeps.
  if (bytes.size() < 3 || bytes[0] != static_cast<uint8_t>(MsgKind::Hello)) return std::nullopt;
  return static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
}

std::string EscapeForLog(std::string_view text, size_t maxBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(text.size(), maxBytes) + 8);
  out.push_back('"');
  const size_t n = std::min(text.size(), maxBytes);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  out.push_back('"');
  if (text.size() > maxBytes) out += "...";
  return out;
}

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
