/*
 * Shows the rooms on offer, the window of the joined room and its player rows, and carries out
 * kicks. A room entry keeps its RoomInfo and hands it to NetworkManager when clicked. In the room,
 * OnlineRoomWindow keeps its rows in _players and updates them from the join, enter, leave and
 * master-switch callbacks. Its start button closes the room and then loads the match. A row's kick
 * button goes through OnlineRoomService, which calls the player's game and then removes the player
 * at the server. Mastership and player count are asked of the network each time, not stored.
 */
#include "online/online_room.h"

#include <algorithm>
#include <charconv>

#include "core/preference_keys.h"
#include "core/scene_list.h"
#include "online/network_manager.h"
#include "online/network_vocabulary.h"
#include "platform/analytics.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/log.h"

namespace {

// The property's text as an integer; 0 when it is not one.
int ParsedOrZero(const std::string* text) {
  // The whole text must be a number: "12" gives 12, while "12a", " 3", an empty text and a value
  // too large for int all give 0. A caller therefore cannot tell a real "0" from a missing
  // property.
  if (!text) return 0;
  int value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  return ec == std::errc() && end == text->data() + text->size() ? value : 0;
}

// 0 outside a room, which also keeps the start button unusable there.
int PlayerCount() {
  const NetworkService* net = InstalledNetwork();
  const RoomState* room = net ? net->currentRoom() : nullptr;
  return room ? room->playerCount : 0;
}

bool IsMaster() {
  const NetworkService* net = InstalledNetwork();
  return net && net->isMasterClient();
}

int LocalActor() {
  const NetworkService* net = InstalledNetwork();
  return net ? net->localActorNumber() : 0;
}

// Destroy takes effect at the end of the frame, so a Ref can still point to a row that is on its
// way out; both cases count as gone.
bool Gone(const Ref<PlayerListItem>& row) { return !row || row->gameObject().isDestroying(); }

constexpr float kRowHeight = 96;

}  // namespace

// ---------------------------------------------------------------------------
// OnlineRoom

void OnlineRoom::Start() {
  if (!Button) return;
  // The handler tests its Ref, so a click after this entry is gone does nothing.
  const Ref<OnlineRoom> self(this);
  Button->onClick.Add([self] {
    if (self) self->OnClick();
  });
}

std::string OnlineRoom::EntryText(const RoomInfo& info) {
  // The imposter count decides the form: a room without that property gets the short text with
  // name and players only.
  const std::string* imp = wire::RoomText(info.customProperties, wire::kRoomImp);
  if (!imp) return Format("{0} | {1} {2}/{3}", info.name, Tr("PlayerCount"), info.playerCount, info.maxPlayers);
  const std::string* map = wire::RoomText(info.customProperties, wire::kRoomMap);
  const std::string* dark = wire::RoomText(info.customProperties, wire::kRoomDark);
  // The two switches read opposite ways: a non-zero map property shows "Off", a non-zero dark
  // property shows "On". A missing map property counts as 0 and shows "On", while a missing dark
  // property leaves its part out.
  std::string text = info.name + " | " + Tr("Imposters") + ": " + *imp + " | " + Tr("Map") + ": " +
                     Tr(ParsedOrZero(map) != 0 ? "Off" : "On");
  if (dark) text += " | " + Tr("Dark") + ": " + Tr(ParsedOrZero(dark) != 0 ? "On" : "Off");
  return text + " | " + Format("{0} {1}/{2}", Tr("PlayerCount"), info.playerCount, info.maxPlayers);
}

void OnlineRoom::Initialize(const RoomInfo& roomInfo) {
  // Kept because OnClick joins with it, so Initialize must run before the entry can be clicked
  // usefully.
  _roomInfo = roomInfo;
  if (RoomName) RoomName->text = EntryText(roomInfo);
}

void OnlineRoom::OnClick() {
  if (NetworkManager::instance) NetworkManager::instance->JoinRoom(_roomInfo);
}

// ---------------------------------------------------------------------------
// OnlineRoomWindow

std::string OnlineRoomWindow::FillText() { return Tr("PlayerCount") + Format(" {0}/3", PlayerCount()); }

void OnlineRoomWindow::Start() {
  if (!StartButton) return;
  const Ref<OnlineRoomWindow> self(this);
  StartButton->onClick.Add([self] {
    if (self) self->OnClick();
  });
}

void OnlineRoomWindow::OnEnable() { subscription_.Start(*this); }

void OnlineRoomWindow::OnDisable() { subscription_.Stop(*this); }

void OnlineRoomWindow::SetStartUsable(bool usable) {
  if (StartButton) StartButton->interactable = usable;
}

// Inside this class PlayerListItem is the member that makes a row under the given parent, which is
// why the row's type is written ::PlayerListItem. The new row has no place yet: callers follow
// with RefreshRows.
void OnlineRoomWindow::AddRow(const NetPlayer& player) {
  if (!PlayerListItem || !PlayerListContent) return;
  ::PlayerListItem& row = PlayerListItem(*PlayerListContent);
  row.Initialize(player);
  if (row.KickButton) row.KickButton->gameObject().SetActive(IsMaster() && player.actorNumber != LocalActor());
  _players.emplace_back(&row);
}

void OnlineRoomWindow::OnJoinedRoom() {
  if (PlayersCountText) PlayersCountText->text = FillText();
  // Rows left from an earlier room go first, or joining again would list players twice.
  for (const Ref<::PlayerListItem>& row : _players)
    if (row) Destroy(row->gameObject());
  _players.clear();
  if (const NetworkService* net = InstalledNetwork())
    for (const NetPlayer& player : net->playerList()) AddRow(player);
  // 0 means that nobody left; the call only places the rows and sets their kick buttons.
  RefreshRows(0);
  SetStartUsable(false);
  if (PlayerCount() > 1) SetStartUsable(IsMaster());
}

void OnlineRoomWindow::OnPlayerEnteredRoom(const NetPlayer& player) {
  AddRow(player);
  RefreshRows(0);
  SetStartUsable(IsMaster() && PlayerCount() > 1);
  if (PlayersCountText) PlayersCountText->text = FillText();
}

void OnlineRoomWindow::OnPlayerLeftRoom(const NetPlayer& player) {
  SetStartUsable(IsMaster() && PlayerCount() > 1);
  // The leaver is named because its row may not have begun to destroy itself when this callback
  // runs.
  RefreshRows(player.actorNumber);
  if (PlayersCountText) PlayersCountText->text = FillText();
}

void OnlineRoomWindow::OnMasterClientSwitched(const NetPlayer&) {
  // A master left alone cannot start: a usable button that does nothing misleads.
  SetStartUsable(IsMaster() && PlayerCount() > 1);
  RefreshRows(0);
}

void OnlineRoomWindow::RefreshRows(int leftActor) {
  // The leaver's row removes itself, at the end of the frame; whichever of us hears of
  // the leave first, the row is out of the list now.
  std::erase_if(_players, [leftActor](const Ref<::PlayerListItem>& row) {
    return Gone(row) || (leftActor != 0 && row->Player.actorNumber == leftActor);
  });
  // Kick buttons are set again for each row, since a change of master gives or takes the right for
  // the whole list.
  const bool master = IsMaster();
  const int local = LocalActor();
  // Each row is placed by its middle: with a height of 96 the first sits at -48, the next at -144,
  // then -240. Removing a row closes the gap on the next pass.
  float y = -kRowHeight * 0.5f;
  for (const Ref<::PlayerListItem>& row : _players) {
    if (row->KickButton) row->KickButton->gameObject().SetActive(master && row->Player.actorNumber != local);
    if (RectTransform* rt = row->GetComponent<RectTransform>()) rt->anchoredPosition = {0, y};
    y -= kRowHeight;
  }
}

void OnlineRoomWindow::OnLeftRoom() {
  // The rows also destroy themselves on leaving, and the order of the two is not fixed, hence the
  // test of each Ref.
  for (const Ref<::PlayerListItem>& row : _players)
    if (row) Destroy(row->gameObject());
  _players.clear();
}

void OnlineRoomWindow::OnClick() {
  NetworkService* net = InstalledNetwork();
  const RoomState* room = net ? net->currentRoom() : nullptr;
  // A room implies a network service, so net needs no further test below. The count is checked
  // again here because players may have left since the button was made usable.
  if (!room || room->playerCount < 2) return;
  // The room's own count: the master may not be the one who made the room, and its
  // stored choice is then another room's.
  const std::string* imp = wire::RoomText(room->customProperties, wire::kRoomImp);
  // A room property of "2" gives 2; a missing, unreadable or zero one falls back to the stored
  // choice, or 1 without any. Here the number only goes into the analytics event.
  const int monsters = imp && ParsedOrZero(imp) > 0 ? ParsedOrZero(imp) : ReadPref(keys::kImposterCount, 1);
  Analytics().CustomEvent("StartOnlineGame", {
                                                 {"RoomName", room->name},
                                                 {"IsPrivate", !room->isVisible},
                                                 {"PlayersCount", static_cast<uint8_t>(room->playerCount)},
                                                 {"ImposterCount", int32_t{monsters}},
                                                 {"PlayerNickname", std::string(net->nickName())},
                                             });
  // Closed before the level loads, so that nobody joins a match that is already starting.
  net->SetRoomOpen(false);
  // Keeps a second click from starting the load again.
  SetStartUsable(false);
  Log::Info("Starting the online match for room " + room->name);
  net->LoadLevel(scenes::kOnlineGame);
}

// ---------------------------------------------------------------------------
// PlayerListItem

void PlayerListItem::OnEnable() { subscription_.Start(*this); }

void PlayerListItem::OnDisable() { subscription_.Stop(*this); }

void PlayerListItem::Initialize(const NetPlayer& player) {
  Player = player;
  if (Text) Text->text = player.nickName;
  // bound_ keeps a repeated Initialize from adding a second handler, which would send each kick
  // twice. The handler reads Player at the click, so it follows the latest player given.
  if (KickButton && !bound_) {
    bound_ = true;
    const Ref<PlayerListItem> self(this);
    KickButton->onClick.Add([self] {
      if (self) self->OnKick();
    });
  }
}

void PlayerListItem::OnKick() {
  if (OnlineRoomService::instance) OnlineRoomService::instance->SendKickPlayer(Player);
}

void PlayerListItem::OnPlayerLeftRoom(const NetPlayer& player) {
  // Each row hears of every leaver, so it compares actor numbers, which tell apart two players
  // with the same nickname.
  if (player.actorNumber == Player.actorNumber) Destroy(gameObject());
}

void PlayerListItem::OnLeftRoom() { Destroy(gameObject()); }

// ---------------------------------------------------------------------------
// OnlineRoomService

void OnlineRoomService::Awake() {
  // The first service stays; a later one destroys its whole object.
  if (!instance) instance = Ref<OnlineRoomService>(this);
  else if (instance.get() != this) Destroy(gameObject());
  PV = Ref<NetworkView>(GetComponent<NetworkView>());
  // A duplicate still lives until the end of the frame, so only the kept instance registers for
  // the kick call.
  if (PV && instance.get() == this) wire::Register(*PV, wire::kKickPlayer, this, &OnlineRoomService::KickPlayer);
}

void OnlineRoomService::SendKickPlayer(const NetPlayer& player) {
  NetworkService* net = InstalledNetwork();
  // Outside a room there is nobody to call or remove, so the request is dropped.
  if (!PV || !net || !net->inRoom()) return;
  wire::SendTo(*PV, wire::kKickPlayer, player);
  // The call asks the player's game to leave; the server also takes the player out, so
  // the kick holds against a game that ignores the call. After the call, so that the
  // call reaches the player while it is still in the room.
  net->RemovePlayerFromRoom(player.actorNumber);
}

// Runs in the game of the player being kicked. Only the current master's call is obeyed: if the
// master is actor 1, a call from actor 3 is logged and ignored, as is any call while no master is
// known.
void OnlineRoomService::KickPlayer(const RpcInfo& info) {
  NetworkService* net = InstalledNetwork();
  if (!net) return;
  const NetPlayer* master = net->masterClient();
  if (!master || info.senderActorNumber != master->actorNumber) {
    Log::Warning("KickPlayer from actor " + std::to_string(info.senderActorNumber) + " ignored: not the room master");
    return;
  }
  Log::Info("Kicked by the room master");
  net->LeaveRoom();
}
