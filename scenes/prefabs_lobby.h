#pragma once
// The lobby window and the room window of the menu's online tab, built into the mode
// window: the lobby on its online page (connect notice, main page, room list, create
// page), the room window beside it, and the service that carries the kick.

class GameModeWindow;
class OnlineWindow;

// Turns the mode window's online page into the lobby window; the room window and the
// kick service ("OnlineRoomService", the menu's one network view) come with it.
OnlineWindow& MakeLobbyWindow(GameModeWindow& modes);
