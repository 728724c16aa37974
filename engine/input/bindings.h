#pragma once
// Key bindings as data: which keys move, interact and go back, which gamepad stick moves
// and which looks, and how far a mouse or stick turns the view.

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/input/gamepad_state.h"
#include "platform/input.h"

enum class GamepadStick : uint8_t { Left, Right };

struct Bindings {
  std::vector<KeyCode> moveUp{KeyCode::W, KeyCode::UpArrow};
  std::vector<KeyCode> moveDown{KeyCode::S, KeyCode::DownArrow};
  std::vector<KeyCode> moveLeft{KeyCode::A, KeyCode::LeftArrow};
  std::vector<KeyCode> moveRight{KeyCode::D, KeyCode::RightArrow};
  std::vector<KeyCode> interact{KeyCode::E};
  std::vector<KeyCode> back{KeyCode::Escape};

  GamepadStick moveStick = GamepadStick::Left;
  GamepadStick lookStick = GamepadStick::Right;
  float deadZone = 0.2f;            // of the stick's reach, below which it reads centred
  float lookPixelsPerSecond = 700;  // drag of the look stick held all the way
  std::vector<GamepadButton> padInteract{GamepadButton::A, GamepadButton::X};
  std::vector<GamepadButton> padBack{GamepadButton::Back, GamepadButton::B};
  // Held, these push the movement stick all the way; empty by default.
  std::vector<GamepadButton> padMoveUp, padMoveDown, padMoveLeft, padMoveRight;

  float mousePixelsPerPixel = 1;  // drag per pixel of captured mouse motion
  bool mouseInvertY = false;
};

// Reads a bindings document. What is missing keeps its default; what is wrong (an
// unknown key, a value of the wrong kind, broken JSON) is logged, naming `source`, and
// keeps its default too.
Bindings ParseBindings(std::string_view json, std::string_view source);
// The file, or every default (with a log line) when it cannot be read.
Bindings LoadBindings(const std::filesystem::path& file);
