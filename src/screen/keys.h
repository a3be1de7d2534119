// Key codes: one signed 16-bit number per key press. A key with a character is the character's
// CP850 code; a key without one (function and cursor keys, Alt with a letter) is its PC keyboard
// scan code times 256; 0 is no key, -1 a mouse event. Shift, Ctrl and Alt give the function
// keys, and Ctrl gives Home, End, Left and Right, codes of their own.
//
// Every screen that reads keys (field editor, pick lists, pop-ups, help window, message boxes,
// the print program's preview) turns console input into key codes through KeyCodeOf(event), so
// a key press reaches each of them as the same code.
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <string_view>

namespace screen {

using KeyCode = int16_t;

inline constexpr KeyCode kKeyNone = 0;
inline constexpr KeyCode kKeyMouse = -1;
inline constexpr KeyCode kKeyBackspace = 0x0008;
inline constexpr KeyCode kKeyTab = 0x0009;
inline constexpr KeyCode kKeyEnter = 0x000D;
inline constexpr KeyCode kKeyEsc = 0x001B;
inline constexpr KeyCode kKeyShiftTab = 0x0F00;
inline constexpr KeyCode kKeyAltE = 0x1200; // AltGr+E too
inline constexpr KeyCode kKeyAltF = 0x2100;
inline constexpr KeyCode kKeyAltX = 0x2D00;
inline constexpr KeyCode kKeyAltC = 0x2E00;
inline constexpr KeyCode kKeyF1 = 0x3B00; // F1..F10 follow in order
inline constexpr KeyCode kKeyF2 = 0x3C00;
inline constexpr KeyCode kKeyF3 = 0x3D00;
inline constexpr KeyCode kKeyF4 = 0x3E00;
inline constexpr KeyCode kKeyF5 = 0x3F00;
inline constexpr KeyCode kKeyF6 = 0x4000;
inline constexpr KeyCode kKeyF7 = 0x4100;
inline constexpr KeyCode kKeyF8 = 0x4200;
inline constexpr KeyCode kKeyF9 = 0x4300;
inline constexpr KeyCode kKeyF10 = 0x4400;
inline constexpr KeyCode kKeyHome = 0x4700;
inline constexpr KeyCode kKeyUp = 0x4800;
inline constexpr KeyCode kKeyPgUp = 0x4900;
inline constexpr KeyCode kKeyLeft = 0x4B00;
inline constexpr KeyCode kKeyKeypad5 = 0x4C00;
inline constexpr KeyCode kKeyRight = 0x4D00;
inline constexpr KeyCode kKeyEnd = 0x4F00;
inline constexpr KeyCode kKeyDown = 0x5000;
inline constexpr KeyCode kKeyPgDn = 0x5100;
inline constexpr KeyCode kKeyIns = 0x5200;
inline constexpr KeyCode kKeyDel = 0x5300;
inline constexpr KeyCode kKeyCtrlF4 = 0x6100;
inline constexpr KeyCode kKeyAltF4 = 0x6B00;
inline constexpr KeyCode kKeyCtrlLeft = 0x7300;
inline constexpr KeyCode kKeyCtrlRight = 0x7400;
inline constexpr KeyCode kKeyCtrlEnd = 0x7500;
inline constexpr KeyCode kKeyCtrlHome = 0x7700;

// Modifier codes of the function keys.
inline constexpr KeyCode kKeyShiftF1 = 0x5400; // Shift+F1..F10: F1..F10 + 1900 hex
inline constexpr KeyCode kKeyCtrlF1 = 0x5E00;  // Ctrl+F1..F10: + 2300 hex
inline constexpr KeyCode kKeyAltF1 = 0x6800;   // Alt+F1..F10: + 2D00 hex
inline constexpr KeyCode kKeyF11 = static_cast<KeyCode>(0x8500); // Shift + 200, Ctrl + 400,
inline constexpr KeyCode kKeyF12 = static_cast<KeyCode>(0x8600); // Alt + 600 hex
// Alt+E (AltGr+E) types the euro sign of the code page's euro variant.
inline constexpr KeyCode kEuroSign = 213;

// The key code of a key text as the console delivers it (platform::EventKeyText): its first
// two bytes, padded with zero bytes, read as a little-endian 16-bit number.
KeyCode KeyCodeOf(std::string_view keyText);

// The key code of a console input event, with its modifier codes: Alt, Ctrl and Shift with
// F1..F12, Ctrl with Home, End, Left and Right; Alt+E is the euro sign. 0 for no event, -1 for
// a mouse event.
KeyCode KeyCodeOf(const platform::InputEvent& event);

// Takes one console input event without waiting and gives its key code (KeyCodeOf): 0 when
// nothing was pending. No hot keys: those are the field editor's key reader's.
KeyCode TakeKeyCode();

} // namespace screen
