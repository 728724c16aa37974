// NetworkView and NetworkTransformSync: the parts of the network the game's components
// carry. They live in the engine runtime, so the game links no service: they reach
// their client through the engine's service registry (the platform interface) unless
// the client bound a view to itself.

#include <algorithm>
#include <cassert>
#include <string>

#include "engine/interface/log_text.h"
#include "engine/interface/network_access.h"
#include "engine/runtime/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/time.h"

void net_detail::LogRefusedCall(std::string_view method, std::string_view why) {
  Log::Warning("NET: remote call '" + EscapeForLog(method) + "' dropped: " + std::string(why));
}

// ---------------------------------------------------------------------------
// The values of platform/network.h

const PropertyValue* FindProperty(const PropertyTable& table, std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return &v;
  return nullptr;
}

std::string_view DisconnectCauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::ExceptionOnConnect: return "ExceptionOnConnect";
    case DisconnectCause::Exception: return "Exception";
    case DisconnectCause::ServerTimeout: return "ServerTimeout";
    case DisconnectCause::ClientTimeout: return "ClientTimeout";
    case DisconnectCause::DisconnectByServerLogic: return "DisconnectByServerLogic";
    case DisconnectCause::DisconnectByServerReasonUnknown: return "DisconnectByServerReasonUnknown";
    case DisconnectCause::DisconnectByClientLogic: return "DisconnectByClientLogic";
    case DisconnectCause::MaxCcuReached: return "MaxCcuReached";
    case DisconnectCause::InvalidVersion: return "InvalidVersion";
    case DisconnectCause::OperationNotAllowedInCurrentState: return "OperationNotAllowedInCurrentState";
  }
  return "Unknown";
}

std::string RoomState::ToString() const {
  return fmt::format("Room: '{}' {},{} {}/{} players.", EscapeForLog(name), isVisible ? "visible" : "hidden",
                     isOpen ? "open" : "closed", playerCount, maxPlayers);
}

// ---------------------------------------------------------------------------
// NetworkView

void NetworkView::SetViewId(int id) {
  assert(!registered_ && "a view's id is fixed once its client knows it");
  viewId_ = id;
}

NetworkService* InstalledNetwork() {
  Engine* engine = Engine::current();
  return engine ? engine->services().network : nullptr;
}

NetworkService* NetworkView::service() const { return service_ ? service_ : InstalledNetwork(); }

bool NetworkView::isMine() const {
  const NetworkService* s = service();
  if (!s) return true;
  // The room counts while the client gets back into it after a drop: scene objects stay
  // the master's then, not everyone's.
  if (ownerActorNumber_ == 0) return !s->currentRoom() || s->isMasterClient();
  return ownerActorNumber_ == s->localActorNumber();
}

void NetworkView::RegisterRpc(std::string name, RpcHandler handler) {
  for (auto& [n, h] : handlers_) {
    if (n == name) {
      h = std::move(handler);
      return;
    }
  }
  handlers_.emplace_back(std::move(name), std::move(handler));
}

NetworkService* NetworkView::SendingService(std::string_view method) const {
  NetworkService* s = service();
  if (!s || !s->inRoom()) {
    Log::Warning("NET: remote call '" + EscapeForLog(method) + "' not sent: not in a room");
    return nullptr;
  }
  if (!registered_) {
    Log::Warning("NET: remote call '" + EscapeForLog(method) + "' not sent: view " + std::to_string(viewId_) + " of '" +
                 gameObject().name() + "' is not networked");
    return nullptr;
  }
  return s;
}

void NetworkView::RPC(std::string_view method, RpcTarget target, std::vector<NetArg> args) {
  NetworkService* s = SendingService(method);
  if (!s) return;
  if (target == RpcTarget::AllViaServer || target == RpcTarget::AllBufferedViaServer) {
    // Runs here when the server's copy comes back, in its place among the others' calls.
    s->SendRpc(*this, method, target, 0, std::move(args));
    return;
  }
  const RpcInfo info{s->localActorNumber(), s->serverTime(), s->isMasterClient()};
  // Sent before it runs here, so a call the handler makes follows this one on the wire
  // as it does here.
  s->SendRpc(*this, method, target, 0, args);
  Receive(method, args, info);
}

void NetworkView::RPC(std::string_view method, const NetPlayer& target, std::vector<NetArg> args) {
  NetworkService* s = SendingService(method);
  if (!s) return;
  if (target.actorNumber == s->localActorNumber()) {
    Receive(method, args, RpcInfo{s->localActorNumber(), s->serverTime(), s->isMasterClient()});
    return;
  }
  s->SendRpc(*this, method, RpcTarget::All, target.actorNumber, std::move(args));
}

bool NetworkView::Receive(std::string_view method, std::span<const NetArg> args, const RpcInfo& info) {
  for (const auto& [name, handler] : handlers_) {
    if (name == method) {
      // A copy: the handler may register or replace handlers of this view.
      RpcHandler h = handler;
      h(args, info);
      return true;
    }
  }
  net_detail::LogRefusedCall(method, "no receiver of that name on '" + gameObject().name() + "'");
  return false;
}

void NetworkView::Awake() {
  if (!registered_) {
    if (viewId_ <= 0) {
      Log::Error("NET: the network view of '" + gameObject().name() + "' has no view id");
    } else if (NetworkService* s = service()) {
      s->RegisterView(*this);
    }
  }
  awake_ = true;
}

void NetworkView::OnDestroy() {
  if (registered_)
    if (NetworkService* s = service()) s->UnregisterView(*this);
  registered_ = false;
  awake_ = false;
}

// ---------------------------------------------------------------------------
// NetworkTransformSync

namespace {

// How a copy's playout follows the arrivals. The transit time it counts on is the
// fastest one seen, rising slowly to follow a route (or a clock) that became slower;
// the jitter is the smoothed time poses take beyond it. Then the most the playout
// clock runs fast or slow to close on its target, and the gap beyond which it jumps.
constexpr double kTransitRise = 1.0 / 64;
constexpr double kJitterGain = 1.0 / 8;
constexpr double kMaxDrift = 0.2;
constexpr double kJumpGap = 0.5;
// A stamp this far from the last one is another clock (a new owner, a reconnect):
// the copy starts over from it.
constexpr int32_t kRestartGapMs = 3000;
// The playout delay never grows beyond this, however bad the network.
constexpr double kMaxDelay = 1.0;
// How long a copy runs on past its newest pose; how long the difference takes to fade
// when the next pose shows it elsewhere, and the difference beyond which it jumps.
constexpr double kMaxExtrapolation = 0.25;
constexpr double kCorrectionFade = 0.15;
constexpr float kMaxCorrection = 2.0f;

}  // namespace

void NetworkTransformSync::Restart(const Sample& first, double now) {
  samples_[0] = first;
  count_ = 1;
  previous_ = first;
  offset_ = now - first.at;
  jitter_ = 0;
  playAt_ = first.at - 1.5 * interval();
  lastUpdate_ = now;
  correction_ = lastVelocity_ = {};
  lastShown_ = first.position;
  wasPastNewest_ = false;
  transform().SetPositionAndRotation(first.position, first.rotation);
  hasPose_ = true;
}

double NetworkTransformSync::playoutDelay() const {
  return hasPose_ ? std::min(1.5 * interval() + 2 * jitter_, kMaxDelay) : 0;
}

void NetworkServiceAccess::ApplyPose(NetworkTransformSync& sync, Vec3 position, Quat rotation, uint32_t sentAtMs,
                                     double now) {
  const auto gapMs = static_cast<int32_t>(sentAtMs - sync.lastStampMs_);
  if (!sync.hasPose_ || gapMs > kRestartGapMs || gapMs < -kRestartGapMs) {
    sync.lastStampMs_ = sentAtMs;
    sync.Restart({sentAtMs / 1000.0, position, rotation}, now);
    return;
  }
  if (gapMs <= 0) return;  // older than what is held: overtaken on the way
  sync.lastStampMs_ = sentAtMs;
  const double at = sync.samples_[sync.count_ - 1].at + gapMs / 1000.0;
  const double transit = now - at;
  if (transit < sync.offset_) {
    sync.offset_ = transit;
  } else {
    sync.offset_ += (transit - sync.offset_) * kTransitRise;
  }
  sync.jitter_ += ((transit - sync.offset_) - sync.jitter_) * kJitterGain;
  if (sync.count_ == NetworkTransformSync::kSamples) {
    std::move(sync.samples_.begin() + 1, sync.samples_.end(), sync.samples_.begin());
    --sync.count_;
  }
  sync.samples_[sync.count_++] = {at, position, rotation};
}

void NetworkTransformSync::Awake() {
  view_ = GetComponent<NetworkView>();
  if (!view_) Log::Error("NET: the transform sync of '" + gameObject().name() + "' has no network view");
}

void NetworkTransformSync::Update() {
  NetworkView* view = view_.get();
  if (!view) return;
  NetworkService* s = view->service();
  if (!s || !s->inRoom()) return;
  const double now = Time::unscaledTime();
  if (view->isMine()) {
    if (now < nextSend_) return;
    s->SendPose(*view, transform().position(), transform().rotation());
    const double period = interval();
    nextSend_ += period;
    // After a stall (or on the first send) the schedule starts again from now rather
    // than catching up with a burst.
    if (nextSend_ <= now) nextSend_ = now + period;
    return;
  }
  if (!hasPose_) return;

  // The playout clock runs with the frames and leans towards its target: the owner's
  // time that arrived a playout delay ago. A large gap (a hitch, a new route) is jumped.
  const double dt = std::max(now - lastUpdate_, 0.0);
  lastUpdate_ = now;
  playAt_ += dt;
  const double gap = (now - offset_ - playoutDelay()) - playAt_;
  if (std::abs(gap) > kJumpGap) {
    playAt_ += gap;
  } else {
    playAt_ += std::clamp(gap, -kMaxDrift * dt, kMaxDrift * dt);
  }

  // Poses wholly in the past are done with; the one just before the playout time stays.
  int from = 0;
  while (from + 1 < count_ && samples_[from + 1].at <= playAt_) ++from;
  if (from > 0) {
    previous_ = samples_[from - 1];
    std::move(samples_.begin() + from, samples_.begin() + count_, samples_.begin());
    count_ -= from;
  }
  const Sample& a = samples_[0];
  Vec3 position = a.position;
  Quat rotation = a.rotation;
  Vec3 velocity{};
  const bool pastNewest = count_ == 1 && playAt_ > a.at;
  if (count_ > 1 && playAt_ > a.at) {
    const Sample& b = samples_[1];
    const float k = static_cast<float>((playAt_ - a.at) / (b.at - a.at));
    position = Vec3::Lerp(a.position, b.position, k);
    rotation = Quat::Slerp(a.rotation, b.rotation, k);
  } else if (pastNewest && previous_.at < a.at) {
    // Past the newest pose: on along the last motion for a while, then wait.
    const double ahead = playAt_ - a.at;
    velocity = (a.position - previous_.position) * static_cast<float>(1.0 / (a.at - previous_.at));
    position = a.position + velocity * static_cast<float>(std::min(ahead, kMaxExtrapolation));
    if (ahead >= kMaxExtrapolation) velocity = {};
  }
  // Where a pose that was late arrives, the copy does not leap to the path it shows: it
  // goes on from where it was and the difference fades out.
  if (wasPastNewest_ && !pastNewest) {
    correction_ = lastShown_ + lastVelocity_ * static_cast<float>(dt) - position;
    if (Vec3::Dot(correction_, correction_) > kMaxCorrection * kMaxCorrection) correction_ = {};
  }
  correction_ = correction_ * static_cast<float>(std::max(0.0, 1.0 - dt / kCorrectionFade));
  wasPastNewest_ = pastNewest;
  lastVelocity_ = velocity;
  lastShown_ = position + correction_;
  transform().SetPositionAndRotation(lastShown_, rotation);
}
