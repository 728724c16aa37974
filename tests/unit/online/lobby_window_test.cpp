// The lobby window, the room window, their rows and the kick, as the menu scene builds
// them, against the in-memory network service: the test plays the service's part by
// firing its notifications (NetworkManager forwards them as in the game).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/preference_keys.h"
#include "menu_fixture.h"
#include "online/network_manager.h"
#include "online/online_room.h"
#include "online/online_window.h"
#include "services/i18n/csv_localization.h"
#include "tests/unit/network/fake_network_service.h"

namespace {

using namespace menu_paths;
// Plays through the menu's online tab, its lobby pages and the room window as a player would, by
// clicking, typing and choosing. The fake service answers nothing by itself, so a test first
// changes its state, then fires the matching notification, then reads the widgets, the stored
// preferences and net.calls. A Frame follows where rows must wake or removed ones must go. The
// fixture puts the fake and the shipped translations into an engine that outlives the test, and
// takes them out again afterwards.
const std::string kOnline = kPanel + "/Online";
const std::string kMain = kOnline + "/Window";
const std::string kNickname = kMain + "/NicknameCard/OnlineNicknameField";
const std::string kCode = kMain + "/CodeCard/RoomCodeText";
const std::string kCreatePage = kOnline + "/CreateServerPage";
const std::string kRoomName = kCreatePage + "/Options/OnlineCreateInputField";
const std::string kRoomWindow = kPanel + "/OnlineRoomWindow";

// By default a room that the lobby lists; tests set isOpen, isVisible or removedFromList on the
// result to make it go.
RoomInfo Room(std::string name, PropertyTable props = {}, int players = 1) {
  RoomInfo r;
  r.name = std::move(name);
  r.playerCount = players;
  r.maxPlayers = 3;
  r.customProperties = std::move(props);
  return r;
}

// Only the value handed to a notification: the room's own player list changes through
// net.EnterRoom, which tests call first.
NetPlayer Player(int actor, std::string nick) {
  NetPlayer p;
  p.actorNumber = actor;
  p.nickName = std::move(nick);
  return p;
}

// Matches a whole entry, argument included, and says nothing of order or number. Old entries stay,
// so a test that repeats a request clears net.calls before it.
bool Has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class LobbyWindowTest : public MenuSceneTest {
 protected:
  void SetUp() override {
    MenuSceneTest::SetUp();
    // The shipped texts: the messages the player reads are what the tests compare.
    texts = std::make_unique<CsvLocalization>(
        LoadTranslations(std::filesystem::path(SPOOKER_SOURCE_DIR) / "assets" / "i18n" / "strings.csv"), prefs);
    // Starts from a copy of the installed set, so the other services stay as the base fixture made
    // them. The new set must be in place before OpenMenu builds the components that use it.
    ServiceSet services = engine->services();
    services.i18n = texts.get();
    services.network = &net;
    engine->InstallServices(services);
    OpenMenu();
  }
  void TearDown() override {
    // The fake goes with this test; the engine outlives it.
    SceneManager::LoadScene(scenes::kLoading);
    // The menu must be gone before the fake is taken out, as its components are still callback
    // targets of it.
    Frames(2);
    ServiceSet services = engine->services();
    services.network = nullptr;
    // The translations of this fixture die with it, so the engine gets the base fixture's back.
    services.i18n = &i18n;
    engine->InstallServices(services);
  }

  // The online tab opened and the lobby joined, as after a connection.
  OnlineWindow& OpenLobby() {
    // Follows the order of a real connection: the tab makes the window, the master server answers,
    // then the lobby is joined.
    Click(kStart);
    Click(kPanel + "/MultiplayerButton");
    OnlineWindow* w = OnlineWindow::instance.get();
    // EXPECT and not ASSERT, because the gtest ASSERT macros return without a value and this
    // function returns a reference.
    EXPECT_NE(w, nullptr);
    net.connected = true;
    net.Fire([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
    net.Fire([](NetworkCallbacks& t) { t.OnJoinedLobby(); });
    Frame();
    return *w;
  }
  // One update from the service. It holds changes to the known list, except for the first after a
  // join, which is the whole list.
  void List(std::vector<RoomInfo> rooms) {
    net.Fire([&](NetworkCallbacks& t) { t.OnRoomListUpdate(rooms); });
  }
  // The names of the entries on show, in their order. It hides the base fixture's Shown, which
  // takes a widget path, so the tests call that one with its class name.
  std::vector<std::string> Shown(const OnlineWindow& w) {
    std::vector<std::string> names;
    for (const auto& r : w._allRooms) names.push_back(r->_roomInfo.name);
    return names;
  }
  // The room state is set before the notification, so the window already finds the players when it
  // is told.
  void Join(int local, int master, std::vector<int> actors) {
    net.EnterRoom("4821", local, master, std::move(actors));
    net.Fire([](NetworkCallbacks& t) { t.OnJoinedRoom(); });
    Frame();  // the rows wake and listen
  }
  OnlineRoomWindow& RoomWindow() { return At<OnlineRoomWindow>(kRoomWindow); }
  // Gives each row's name and whether its kick button shows. Rows already being destroyed are
  // skipped, because they can stay in the list until the frame ends.
  std::vector<std::pair<std::string, bool>> Rows() {
    std::vector<std::pair<std::string, bool>> rows;
    for (const auto& r : RoomWindow()._players)
      if (r && !r->gameObject().isDestroying())
        rows.emplace_back(r->Text->text, r->KickButton->gameObject().activeSelf());
    return rows;
  }

  FakeNetworkService net;
  std::unique_ptr<CsvLocalization> texts;
};

TEST(OnlineWindowValidation, TestsCodePointsNotBytes) {
  struct Case {
    char32_t ch;
    bool accepted;
  };
  // The letters from А to я lie together in Unicode, but Ё and ё stand outside that range and are
  // refused. A test on bytes could not tell them apart, since each of these letters takes two.
  for (const Case& c :
       {Case{U'a', true},  Case{U'Z', true},  Case{U'7', true},  Case{U'Я', true},   Case{U'а', true},
        Case{U'я', true},  Case{U'#', true},  Case{U' ', true},  Case{U'*', true},   Case{U'"', true},
        Case{U'?', true},  Case{U':', true},  Case{U'_', true},  Case{U'-', false},  Case{U'=', false},
        Case{U'ё', false}, Case{U'Ё', false}, Case{U'@', false}, Case{U'\n', false}, Case{U'\u0000', false},
        Case{U'日', false}})
    EXPECT_EQ(OnlineWindow::IsMatchChar(c.ch), c.accepted) << static_cast<uint32_t>(c.ch);
}

TEST_F(LobbyWindowTest, TheOnlineTabConnectsThenShowsTheLobbyWithAGeneratedNickname) {
  Click(kStart);
  Click(kPanel + "/MultiplayerButton");
  ASSERT_TRUE(OnlineWindow::instance);
  EXPECT_TRUE(Has(net.calls, "ConnectUsingSettings"));
  // The waiting page shows before any notification has come; the main page needs
  // OnConnectedToMaster.
  EXPECT_TRUE(MenuSceneTest::Shown(kOnline + "/LoadingText"));
  EXPECT_EQ(At<Text>(kOnline + "/LoadingText/Card/Text").text, "Loading...");
  EXPECT_FALSE(MenuSceneTest::Shown(kMain));

  net.connected = true;
  net.Fire([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
  EXPECT_TRUE(MenuSceneTest::Shown(kMain));
  EXPECT_FALSE(MenuSceneTest::Shown(kOnline + "/LoadingText"));
  EXPECT_TRUE(Has(net.calls, "JoinLobby"));
  net.Fire([](NetworkCallbacks& t) { t.OnJoinedLobby(); });
  const std::string nick = At<InputField>(kNickname).text();
  // "Player0" and three more characters make the ten; the same name must then be in the field, in
  // the preferences and at the service.
  EXPECT_TRUE(nick.starts_with("Player0") && nick.size() == 10) << nick;
  EXPECT_EQ(ReadPref(keys::kOnlineNickname, ""), nick);
  EXPECT_EQ(net.nickName(), nick);
  EXPECT_FALSE(MenuSceneTest::Shown(kOnline + "/NeedUpdateText"));
  EXPECT_TRUE(log.Contains("Its OK"));
}

TEST_F(LobbyWindowTest, TheNicknameFieldTakesCyrillicLettersOneByOneAndNeverSendsARefusedCharacter) {
  OpenLobby();
  InputField& field = At<InputField>(kNickname);
  field.SelectAll();
  // Ё, - and = drop out one by one while the rest goes in, which leaves "жик Я#1".
  field.Type("Ёж-и=к Я#1");
  EXPECT_EQ(field.text(), "жик Я#1");
  EXPECT_EQ(net.nickName(), "жик Я#1");
  EXPECT_EQ(ReadPref(keys::kOnlineNickname, ""), "жик Я#1");
  // Clearing the field keeps the last name.
  field.SelectAll();
  // An empty field is allowed while editing, but it is neither stored nor sent.
  field.Backspace();
  EXPECT_EQ(field.text(), "");
  EXPECT_EQ(net.nickName(), "жик Я#1");
  EXPECT_EQ(ReadPref(keys::kOnlineNickname, ""), "жик Я#1");
  // Past what the server takes (32 bytes: 16 Cyrillic letters) the letters stop.
  field.Type("ЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯ");
  // size() counts bytes, so 32 means 16 letters of two bytes each.
  EXPECT_EQ(field.text().size(), 32u);
  // At the limit a selection can still be typed over: a letter for a letter, or a new
  // name for the whole.
  field.SetCaret(15);
  // Carets count characters, so 15 to 16 selects the last letter. Its two bytes are freed before
  // the limit is tested, which lets Ж take its place.
  field.SetCaret(16, true);
  field.Type("Ж");
  EXPECT_EQ(field.text(), "ЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЖ");
  field.SetCaret(0);
  field.SetCaret(1, true);
  // The selected Я gives back two bytes, enough for a and b; c would be byte 33.
  field.Type("abc");
  EXPECT_EQ(field.text(), "abЯЯЯЯЯЯЯЯЯЯЯЯЯЯЖ") << "c would pass the limit";
  field.SelectAll();
  field.Type("Ann");
  EXPECT_EQ(field.text(), "Ann");
  EXPECT_EQ(net.nickName(), "Ann");
  for (const std::string& call : net.calls) EXPECT_EQ(call.find_first_of("-=\xd1\x91"), call.npos) << call;
}

TEST_F(LobbyWindowTest, TheRoomListKeepsItsCacheDropsClosedRoomsAndSearchesCaseSensitively) {
  OnlineWindow& w = OpenLobby();
  List({Room("abc1"), Room("xabcx"), Room("zzz"), Room("hidden")});
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"abc1", "xabcx", "zzz", "hidden"}));
  // A room leaves the list in three ways: closed, made invisible, or marked as removed. The first
  // two come together with a new room in one update.
  RoomInfo closed = Room("zzz");
  closed.isOpen = false;
  RoomInfo secret = Room("hidden");
  secret.isVisible = false;
  RoomInfo gone = Room("xabcx");
  gone.removedFromList = true;
  List({closed, secret, Room("new")});
  Frame();
  // abc1 and xabcx were not reported again and stay.
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"abc1", "xabcx", "new"}));
  List({gone});
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"abc1", "new"}));
  // The cache now holds four rooms: abc1, new, Xabc and ABC.
  List({Room("Xabc"), Room("ABC")});

  InputField& find = At<InputField>(kOnline + "/ServersListPage/FindField");
  // "Xabc" holds the text "abc", while "ABC" does not match it.
  find.SetText("abc");
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"abc1", "Xabc"}));
  find.SetText("ABC");
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"ABC"}));
  // "..." means no filter, the same as an empty field; no room here has dots in its name.
  find.SetText("...");
  EXPECT_EQ(Shown(w).size(), 4u);
  find.SetText("");
  EXPECT_EQ(Shown(w).size(), 4u);
  // Filtering replaces the entries, and the old objects leave the content only when a frame has
  // passed.
  Frame();
  // The cleared entries are gone, the shown ones are in the list's content.
  EXPECT_EQ(At<Transform>(kOnline + "/ServersListPage/RoomList/Content").childCount(), 4);

  // Leaving the lobby clears the shown entries, not the cache.
  net.Fire([](NetworkCallbacks& t) { t.OnLeftLobby(); });
  EXPECT_TRUE(w._allRooms.empty());
  // Only the entries go on leaving; the four rooms stay cached until the lobby is joined again.
  EXPECT_EQ(w._cachedRoomList.size(), 4u);
}

// Out of the lobby the window hears of no room ending; the lobby's whole list after the
// next join is what is there.
TEST_F(LobbyWindowTest, ARoomTheLobbyNoLongerListsAfterARejoinLeavesTheList) {
  OnlineWindow& w = OpenLobby();
  List({Room("old1"), Room("old2")});
  net.Fire([](NetworkCallbacks& t) { t.OnLeftLobby(); });
  // The join is what empties the cache, so old1 cannot come back with the next list.
  net.Fire([](NetworkCallbacks& t) { t.OnJoinedLobby(); });
  EXPECT_TRUE(w._allRooms.empty());
  EXPECT_EQ(w.CachedRoom("old1"), nullptr);
  List({Room("old2"), Room("new")});
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"old2", "new"}));
  // Within one stay in the lobby updates are changes: an unmentioned room stays.
  List({Room("newer")});
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"old2", "new", "newer"}));
}

TEST_F(LobbyWindowTest, TheSearchTextStillFiltersAfterEachListUpdate) {
  OnlineWindow& w = OpenLobby();
  List({Room("abc1"), Room("zzz")});
  InputField& find = At<InputField>(kOnline + "/ServersListPage/FindField");
  find.SetText("abc");
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"abc1"}));
  // Both rooms enter the cache, but only xabc matches the filter; yyy appears once the filter is
  // lifted below.
  List({Room("xabc"), Room("yyy")});
  EXPECT_EQ(Shown(w), (std::vector<std::string>{"abc1", "xabc"}));
  find.SetText("...");
  List({Room("www")});
  EXPECT_EQ(Shown(w).size(), 5u);
}

TEST_F(LobbyWindowTest, TheSuggestedCodeHasFourOrFiveDigitsAndNamesNoCachedRoom) {
  OnlineWindow& w = OpenLobby();
  std::vector<RoomInfo> rooms;
  for (int i = 1000; i < 1400; ++i) rooms.push_back(Room(std::to_string(i)));
  List(rooms);
  // Repeated because each call may suggest another code; with 400 codes taken, a clash has many
  // chances to show.
  for (int i = 0; i < 50; ++i) {
    w.OnCreateServersPage();
    const std::string code = At<InputField>(kRoomName).text();
    EXPECT_TRUE(code.size() == 4 || code.size() == 5) << code;
    EXPECT_EQ(code.find_first_not_of("0123456789"), code.npos) << code;
    EXPECT_EQ(w.CachedRoom(code), nullptr) << code;
  }
}

TEST_F(LobbyWindowTest, EntriesShowTheRoomsOptionsInTheirThreeForms) {
  struct Case {
    PropertyTable props;
    std::string text;
  };
  // Without Imp the entry gives only the player count, and Darkness appears only if Dark is
  // present. The two switches read in opposite ways: Map "0" is On, while Dark "0" is Off. Text
  // that is no number reads as 0, so Map "x" shows On and Dark "y" shows Off.
  const std::vector<Case> cases = {
      {{}, "4821 | Players: 1/3"},
      {{{"Imp", std::string("3")}, {"Map", std::string("1")}, {"Dark", std::string("0")}},
       "4821 | Spookers: 3 | Map: Off | Darkness: Off | Players: 1/3"},
      {{{"Imp", std::string("2")}, {"Map", std::string("0")}, {"Dark", std::string("1")}},
       "4821 | Spookers: 2 | Map: On | Darkness: On | Players: 1/3"},
      {{{"Imp", std::string("1")}, {"Map", std::string("0")}}, "4821 | Spookers: 1 | Map: On | Players: 1/3"},
      // A map text that is no number does not break the entry.
      {{{"Imp", std::string("1")}, {"Map", std::string("x")}, {"Dark", std::string("y")}},
       "4821 | Spookers: 1 | Map: On | Darkness: Off | Players: 1/3"},
  };
  for (const Case& c : cases) EXPECT_EQ(OnlineRoom::EntryText(Room("4821", c.props)), c.text);
}

TEST_F(LobbyWindowTest, CreatingLocksTheLobbyAndARefusalUnlocksItWithATranslatedMessage) {
  OnlineWindow& w = OpenLobby();
  Click(kMain + "/CreateServerPageButton");
  ASSERT_TRUE(MenuSceneTest::Shown(kCreatePage));
  // Typed in mixed case; the code is lowered before it goes out, so the service gets "abc".
  At<InputField>(kRoomName).SetText("AbC");
  // The dropdown counts from 0, so choice 2 is sent as the text "3".
  At<Dropdown>(kCreatePage + "/Options/ImpostorToggle").SetValue(2);
  At<Toggle>(kCreatePage + "/Options/DarkModeToggle").SetIsOn(true);
  At<Toggle>(kCreatePage + "/Options/PrivateServerToggle").SetIsOn(true);
  Click(kCreatePage + "/OnlineCreateButton");
  ASSERT_EQ(net.creates.size(), 1u);
  EXPECT_EQ(net.creates[0].name, "abc");
  EXPECT_FALSE(net.creates[0].options.isVisible);
  EXPECT_EQ(*wire::RoomText(net.creates[0].options.customRoomProperties, "Imp"), "3");
  EXPECT_EQ(*wire::RoomText(net.creates[0].options.customRoomProperties, "Dark"), "1");
  // The flag rises with the request and not with the answer: the service has not confirmed a room
  // yet. It keeps the lobby locked in the meantime.
  EXPECT_TRUE(w.inRoom());
  EXPECT_FALSE(At<Button>(kCreatePage + "/OnlineCreateButton").interactable);
  EXPECT_FALSE(At<InputField>(kNickname).interactable);

  // The player reads the window's own translated text, not the "exists" that comes from the
  // service.
  net.Fire([](NetworkCallbacks& t) { t.OnCreateRoomFailed(32766, "exists"); });
  EXPECT_FALSE(w.inRoom());
  EXPECT_TRUE(At<Button>(kCreatePage + "/OnlineCreateButton").interactable);
  EXPECT_EQ(At<Text>(kOnline + "/StatusText").text, "Could not create the room. Try another room code.");
  EXPECT_TRUE(MenuSceneTest::Shown(kOnline + "/StatusText"));

  // "..." never reaches the service.
  At<InputField>(kRoomName).SetText("...");
  Click(kCreatePage + "/OnlineCreateButton");
  // The count is still one: the name is refused before any request, and the lobby is not left
  // locked.
  EXPECT_EQ(net.creates.size(), 1u);
  EXPECT_FALSE(w.inRoom());
  EXPECT_TRUE(log.Contains("On Create Room Failed"));
}

TEST_F(LobbyWindowTest, AFailedJoinClearsTheInRoomFlagSoClosingTheModeWindowCompletes) {
  OnlineWindow& w = OpenLobby();
  List({Room("4821")});
  // The click locks the lobby at once, before the service has answered.
  w._allRooms[0]->OnClick();
  EXPECT_TRUE(Has(net.calls, "JoinRoom:4821"));
  EXPECT_TRUE(w.inRoom());
  EXPECT_FALSE(w._allRooms[0]->Button->interactable);
  net.Fire([](NetworkCallbacks& t) { t.OnJoinRoomFailed(32765, "full"); });
  EXPECT_FALSE(w.inRoom());
  EXPECT_TRUE(w._allRooms[0]->Button->interactable);
  EXPECT_EQ(At<Text>(kOnline + "/StatusText").text, "Could not join: the room is full, closed or does not exist.");
  // The mode window does not finish closing while the in-room flag stands, so the failed join must
  // have cleared it.
  Click(kPanel + "/CloseButton");
  Frames(3);
  EXPECT_FALSE(MenuSceneTest::Shown(kWindow));
}

TEST_F(LobbyWindowTest, AJoinByCodeIsLoweredAndDoesNotLock) {
  OnlineWindow& w = OpenLobby();
  // Lowering must work on Cyrillic letters too: Я becomes я, which changes its bytes and not only
  // an ASCII bit.
  At<InputField>(kCode).SetText("AbЯ9");
  Click(kMain + "/CodeCard/ConnectByCodeButton");
  EXPECT_TRUE(Has(net.calls, "JoinRoom:abя9"));
  // Unlike a click on a list entry, joining by code leaves the flag down and the fields usable.
  EXPECT_FALSE(w.inRoom());
  EXPECT_TRUE(At<InputField>(kNickname).interactable);
}

TEST_F(LobbyWindowTest, TheRoomWindowFollowsPlayersMastershipAndStarts) {
  OnlineWindow& w = OpenLobby();
  // Replaces the generated nickname before the join, since the local player's row shows this name.
  net.SetNickName("Ann");
  Join(1, 1, {1});
  EXPECT_FALSE(MenuSceneTest::Shown(kOnline));
  ASSERT_TRUE(MenuSceneTest::Shown(kRoomWindow));
  OnlineRoomWindow& room = RoomWindow();
  EXPECT_EQ(room.RoomName->text, "Room code: 4821");
  EXPECT_EQ(room.PlayersCountText->text, "Players: 1/3");
  EXPECT_EQ(Rows(), (std::vector<std::pair<std::string, bool>>{{"Ann", false}}));
  EXPECT_FALSE(room.StartButton->interactable);
  // Called directly because the button is disabled: the handler itself must refuse a lone master.
  room.OnClick();
  EXPECT_FALSE(Has(net.calls, "LoadLevel:14")) << "alone: nothing";

  // A second player: the master may start and kick.
  net.EnterRoom("4821", 1, 1, {1, 2});
  net.Fire([](NetworkCallbacks& t) { t.OnPlayerEnteredRoom(Player(2, "Player2")); });
  Frame();
  // The master gets a kick button on the other player's row but not on its own.
  EXPECT_EQ(Rows(), (std::vector<std::pair<std::string, bool>>{{"Ann", false}, {"Player2", true}}));
  EXPECT_TRUE(room.StartButton->interactable);
  EXPECT_EQ(room.PlayersCountText->text, "Players: 2/3");

  // It leaves: its row goes.
  net.EnterRoom("4821", 1, 1, {1});
  net.Fire([](NetworkCallbacks& t) { t.OnPlayerLeftRoom(Player(2, "Player2")); });
  Frame();
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_FALSE(room.StartButton->interactable);
  EXPECT_EQ(room.PlayersCountText->text, "Players: 1/3");

  net.EnterRoom("4821", 1, 1, {1, 3});
  net.SetRoomProperties({{"Imp", std::string("2")}, {"Map", std::string("0")}, {"Dark", std::string("0")}});
  net.Fire([](NetworkCallbacks& t) { t.OnPlayerEnteredRoom(Player(3, "Player3")); });
  Frame();
  // Drops earlier events, so the count and the last event below belong to this start.
  analytics.Clear();
  Click(kRoomWindow + "/StartButton");
  // The room is closed to newcomers as the level is loaded.
  EXPECT_TRUE(Has(net.calls, "SetRoomOpen:false"));
  EXPECT_TRUE(Has(net.calls, "LoadLevel:14"));
  EXPECT_FALSE(room.StartButton->interactable);
  ASSERT_EQ(analytics.Count("StartOnlineGame"), 1);
  const AnalyticsParams& p = analytics.events.back().params;
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].first, "RoomName");
  EXPECT_EQ(std::get<std::string>(p[0].second), "4821");
  EXPECT_EQ(p[2].first, "PlayersCount");
  // std::get throws if the variant holds another type, so this also fixes how the values are sent:
  // the player count as uint8_t, the imposter count as int32_t.
  EXPECT_EQ(std::get<uint8_t>(p[2].second), 2);
  EXPECT_EQ(p[3].first, "ImposterCount");
  EXPECT_EQ(std::get<int32_t>(p[3].second), 2) << "the room's count, not this game's stored choice";

  // Leaving: the rows go and the lobby is back.
  net.LeaveRoomNow();
  net.Fire([](NetworkCallbacks& t) { t.OnLeftRoom(); });
  Frame();
  // The rows go with the room, so joining another one starts from an empty list.
  EXPECT_TRUE(room._players.empty());
  EXPECT_FALSE(MenuSceneTest::Shown(kRoomWindow));
  EXPECT_TRUE(MenuSceneTest::Shown(kMain));
  EXPECT_FALSE(w.inRoom());
}

TEST_F(LobbyWindowTest, ANewcomerSeesNoKickAndANewMasterAloneCannotStart) {
  OpenLobby();
  net.SetNickName("Ben");
  Join(2, 1, {1, 2});
  // Rows follow the room's player order, not the local player first, and nobody but the master
  // sees a kick button.
  EXPECT_EQ(Rows(), (std::vector<std::pair<std::string, bool>>{{"Player1", false}, {"Ben", false}}));
  EXPECT_FALSE(RoomWindow().StartButton->interactable);

  // The master leaves: Ben is master, alone; either order of the two notifications.
  for (const bool switchFirst : {false, true}) {
    // The service already shows the final state, Ben as master and alone, when the two
    // notifications arrive. Neither order may enable the start, although one of them briefly makes
    // Ben master before Player1's row has gone.
    net.EnterRoom("4821", 2, 2, {2});
    const auto left = [](NetworkCallbacks& t) { t.OnPlayerLeftRoom(Player(1, "Player1")); };
    const auto switched = [](NetworkCallbacks& t) { t.OnMasterClientSwitched(Player(2, "Ben")); };
    if (switchFirst) net.Fire(switched);
    net.Fire(left);
    if (!switchFirst) net.Fire(switched);
    Frame();
    EXPECT_FALSE(RoomWindow().StartButton->interactable) << "switch first: " << switchFirst;
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::string, bool>>{{"Ben", false}}));
    // A click on the disabled button must do nothing; no LoadLevel is made anywhere in this test,
    // so the check holds in both passes.
    Click(kRoomWindow + "/StartButton");
    EXPECT_FALSE(Has(net.calls, "LoadLevel:14"));

    // Someone joins: now Ben may start, and kick the newcomer.
    net.EnterRoom("4821", 2, 2, {2, 3});
    net.Fire([](NetworkCallbacks& t) { t.OnPlayerEnteredRoom(Player(3, "Player3")); });
    Frame();
    EXPECT_TRUE(RoomWindow().StartButton->interactable);
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::string, bool>>{{"Ben", false}, {"Player3", true}}));
    // Back to the first situation for the other order.
    net.EnterRoom("4821", 2, 1, {1, 2});
    // Three notifications undo the pass: the newcomer leaves, Player1 returns and takes the
    // mastership back.
    net.Fire([](NetworkCallbacks& t) { t.OnPlayerLeftRoom(Player(3, "Player3")); });
    net.Fire([](NetworkCallbacks& t) { t.OnPlayerEnteredRoom(Player(1, "Player1")); });
    net.Fire([](NetworkCallbacks& t) { t.OnMasterClientSwitched(Player(1, "Player1")); });
    Frame();
  }
}

TEST_F(LobbyWindowTest, TheKickCallsThePlayerAndAsksTheServerToRemoveIt) {
  OpenLobby();
  Join(1, 1, {1, 2});
  ASSERT_TRUE(OnlineRoomService::instance);
  // Index 1 is actor 2's row. The kick has two halves: a call to that player alone, and a request
  // to the server, which does not depend on the player obeying.
  RoomWindow()._players[1]->OnKick();
  ASSERT_EQ(net.rpcs.size(), 1u);
  EXPECT_EQ(net.rpcs[0].method, "KickPlayer");
  EXPECT_EQ(net.rpcs[0].toActor, 2);
  EXPECT_EQ(net.rpcs[0].viewId, 1);
  EXPECT_TRUE(Has(net.calls, "RemovePlayerFromRoom:2"));
}

TEST_F(LobbyWindowTest, AKickIsObeyedOnlyFromTheCurrentMaster) {
  OpenLobby();
  Join(2, 1, {1, 2, 3});
  NetworkView& view = *OnlineRoomService::instance->PV;
  // Actor 3 sends the call while actor 1 is master. This must come before the accepted kick,
  // because a noted LeaveRoom would stay in net.calls.
  view.Receive("KickPlayer", {}, RpcInfo{3, 0});
  EXPECT_FALSE(Has(net.calls, "LeaveRoom"));
  EXPECT_TRUE(log.Contains("ignored: not the room master"));
  view.Receive("KickPlayer", {}, RpcInfo{1, 0});
  EXPECT_TRUE(Has(net.calls, "LeaveRoom"));
}

TEST_F(LobbyWindowTest, LosingTheServerInARoomLandsOnTheConnectPageAndReconnectWorks) {
  OnlineWindow& w = OpenLobby();
  Join(1, 1, {1, 2});
  analytics.Clear();
  // The room and the connection are gone before the window hears of either. OnLeftRoom comes first
  // and would bring back the lobby, so OnDisconnected has to put the connect page in its place.
  net.LeaveRoomNow();
  net.connected = false;
  net.Fire([](NetworkCallbacks& t) { t.OnLeftRoom(); });
  net.Fire([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::ServerTimeout); });
  Frame();
  EXPECT_FALSE(MenuSceneTest::Shown(kRoomWindow));
  EXPECT_FALSE(MenuSceneTest::Shown(kMain));
  EXPECT_TRUE(MenuSceneTest::Shown(kOnline + "/LoadingText"));
  EXPECT_EQ(At<Text>(kOnline + "/LoadingText/Card/Text").text, "Connection lost. Check your internet and try again.");
  EXPECT_EQ(analytics.Count("ConnectionError"), 1);
  EXPECT_FALSE(w.inRoom());

  // Opening the tab already noted a ConnectUsingSettings, which would hide a button that does
  // nothing.
  net.calls.clear();
  Click(kOnline + "/LoadingText/Card/UpdateButton");
  EXPECT_TRUE(Has(net.calls, "ConnectUsingSettings"));
  EXPECT_EQ(At<Text>(kOnline + "/LoadingText/Card/Text").text, "Loading...");
  net.connected = true;
  net.Fire([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
  EXPECT_TRUE(MenuSceneTest::Shown(kMain));

  // From now on a disconnection connects again at once.
  net.calls.clear();
  net.connected = false;
  net.Fire([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::MaxCcuReached); });
  // No click this time: having reconnected once, the window asks again by itself.
  EXPECT_TRUE(Has(net.calls, "ConnectUsingSettings"));
}

TEST_F(LobbyWindowTest, ThePlayersOwnExitIsNoConnectionError) {
  OpenLobby();
  analytics.Clear();
  log.Clear();
  // Leaving for either of the other tabs disconnects on purpose, so the service's answer must not
  // count as a lost connection.
  for (const char* tab : {"/LevelsButton", "/GameModesButton"}) {
    Click(kPanel + "/MultiplayerButton");
    net.Fire([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
    // Clears the previous pass, so the Disconnect found below comes from this tab.
    net.calls.clear();
    Click(kPanel + tab);
    ASSERT_TRUE(Has(net.calls, "Disconnect")) << tab;
    net.Fire([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
  }
  Frame();
  EXPECT_EQ(analytics.Count("ConnectionError"), 0);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u) << "no warning either";
  // Closing the window while a create waits ends the wait: the window closes.
  OnlineWindow& w = *OnlineWindow::instance;
  Click(kPanel + "/MultiplayerButton");
  net.Fire([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
  // Puts the window into its waiting state without any request reaching the service.
  w.OnJoinRoom();
  Click(kPanel + "/CloseButton");
  net.Fire([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
  Frames(3);
  // The disconnection the player asked for has to end the wait, or the mode window would stay
  // open.
  EXPECT_FALSE(w.inRoom());
  EXPECT_FALSE(MenuSceneTest::Shown(kWindow));
  // The mode window was closed above and must be opened again to reach the online tab.
  Click(kStart);
  // A real loss still is one.
  Click(kPanel + "/MultiplayerButton");
  net.connected = false;
  net.Fire([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::ServerTimeout); });
  // Exactly one for the whole test, which shows that the exits before it added none.
  EXPECT_EQ(analytics.Count("ConnectionError"), 1);
  EXPECT_EQ(At<Text>(kOnline + "/LoadingText/Card/Text").text, "Connection lost. Check your internet and try again.");
}

TEST_F(LobbyWindowTest, AFullServerSaysSo) {
  OpenLobby();
  net.connected = false;
  net.Fire([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::MaxCcuReached); });
  // This cause has its own message and its own event, MaxCcuReached, and leaves the update notice
  // hidden.
  EXPECT_EQ(At<Text>(kOnline + "/LoadingText/Card/Text").text, "The servers are full. Try again later.");
  EXPECT_EQ(analytics.Count("MaxCcuReached"), 1);
  EXPECT_FALSE(MenuSceneTest::Shown(kOnline + "/NeedUpdateText"));
}

TEST_F(LobbyWindowTest, AServerOfANewerProtocolShowsTheUpdateNotice) {
  OpenLobby();
  net.connected = false;
  net.Fire([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::InvalidVersion); });
  // The update notice depends on the cause InvalidVersion; the other causes tested here show a
  // message on the connect page.
  EXPECT_TRUE(MenuSceneTest::Shown(kOnline + "/NeedUpdateText"));
  EXPECT_EQ(At<Text>(kOnline + "/NeedUpdateText").text, "A new version is out. Please update the game.");
}

}  // namespace

namespace {

TEST_F(LobbyWindowTest, TheKeysStayInASubPageAndTheBackKeyReturnsToTheLobby) {
  OpenLobby();
  Click(kMain + "/CreateServerPageButton");
  ASSERT_TRUE(MenuSceneTest::Shown(kCreatePage));
  // Each of the eight steps must land on a control under the create page, so the focus cannot slip
  // to the lobby behind it.
  for (int i = 0; i < 8; ++i) {
    UiFocus::Next();
    ASSERT_NE(UiFocus::current(), nullptr);
    EXPECT_TRUE(UiFocus::current()->transform().IsChildOf(Find(kCreatePage)->transform()));
  }
  // The first press is used up by the sub-page and only goes one level back.
  Key(KeyCode::Escape);
  EXPECT_FALSE(MenuSceneTest::Shown(kCreatePage));
  EXPECT_TRUE(MenuSceneTest::Shown(kMain));
  EXPECT_TRUE(MenuSceneTest::Shown(kWindow)) << "the mode window stays open";
  // From the main page the back key closes the mode window as before.
  Key(KeyCode::Escape);
  // Closing takes some frames to finish, so the window is checked after two.
  Frames(2);
  EXPECT_FALSE(MenuSceneTest::Shown(kWindow));
}

}  // namespace
