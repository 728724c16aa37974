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
  if (ownerActorNumber_ == 0) return !s->inRoom() || s->isMasterClient();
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
  const RpcInfo info{s->localActorNumber(), s->serverTime()};
  // Sent before it runs here, so a call the handler makes follows this one on the wire
  // as it does here.
  s->SendRpc(*this, method, target, 0, args);
  Receive(method, args, info);
}

void NetworkView::RPC(std::string_view method, const NetPlayer& target, std::vector<NetArg> args) {
  NetworkService* s = SendingService(method);
  if (!s) return;
  if (target.actorNumber == s->localActorNumber()) {
    Receive(method, args, RpcInfo{s->localActorNumber(), s->serverTime()});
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

void NetworkServiceAccess::ApplyPose(NetworkTransformSync& sync, Vec3 position, Quat rotation, double now) {
  Transform& t = sync.transform();
  if (!sync.hasPose_) {
    t.SetPositionAndRotation(position, rotation);
    sync.fromPos_ = sync.toPos_ = position;
    sync.fromRot_ = sync.toRot_ = rotation;
    sync.hasPose_ = true;
  } else {
    sync.fromPos_ = t.position();
    sync.fromRot_ = t.rotation();
    sync.toPos_ = position;
    sync.toRot_ = rotation;
    // Glide over the gap the owner's poses actually arrive at, within reason: a late
    // pose must not freeze the copy and a burst must not make it jump.
    sync.interval_ = std::clamp(now - sync.receivedAt_, 1.0 / 60, 0.5);
  }
  sync.receivedAt_ = now;
}

void NetworkTransformSync::Awake() {
  view_ = GetComponent<NetworkView>();
  if (!view_) Log::Error("NET: the transform sync of '" + gameObject().name() + "' has no network view");
  interval_ = 1.0 / std::max(sendRate, 1.0f);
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
    const double period = 1.0 / std::max(sendRate, 1.0f);
    nextSend_ += period;
    // After a stall (or on the first send) the schedule starts again from now rather
    // than catching up with a burst.
    if (nextSend_ <= now) nextSend_ = now + period;
    return;
  }
  if (!hasPose_) return;
  const float k = static_cast<float>(std::clamp((now - receivedAt_) / interval_, 0.0, 1.0));
  transform().SetPositionAndRotation(Vec3::Lerp(fromPos_, toPos_, k), Quat::Slerp(fromRot_, toRot_, k));
}
