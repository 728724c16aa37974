#pragma once
// The briefing over a level's start: a full-screen panel with a title and the level's
// text (a translation key), holding the player still for the window's ShowTime, then
// fading out. The caller lists the level's user interface to hide meanwhile in the
// returned window's OtherUI; the player is found by name when the window shows.

#include <string_view>

#include "platform/scene.h"

class BriefingWindow;

BriefingWindow& MakeBriefingWindow(Transform& canvas, std::string_view textKey);
