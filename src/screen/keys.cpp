#include "screen/keys.h"

namespace screen {

namespace {

// The console delivers F11 and F12 by their scan codes; they take the extended codes, so every
// function key has one numbering with the modifier offsets.
constexpr KeyCode kScanF11 = 0x5700, kScanF12 = 0x5800;

KeyCode WithModifiers(KeyCode key, uint16_t modifiers) {
    const bool alt = modifiers & (platform::kLeftAlt | platform::kRightAlt);
    const bool ctrl = modifiers & (platform::kLeftCtrl | platform::kRightCtrl);
    const bool shift = modifiers & platform::kShift;
    if (key == kScanF11) key = kKeyF11;
    if (key == kScanF12) key = kKeyF12;
    const bool fKey = key >= kKeyF1 && key <= kKeyF10;
    const bool f11 = key == kKeyF11 || key == kKeyF12;
    if (alt) {
        if (fKey) return static_cast<KeyCode>(key + 0x2D00);
        if (f11) return static_cast<KeyCode>(key + 0x600);
    } else if (ctrl) {
        if (fKey) return static_cast<KeyCode>(key + 0x2300);
        if (f11) return static_cast<KeyCode>(key + 0x400);
        if (key == kKeyHome) return kKeyCtrlHome;
        if (key == kKeyEnd) return kKeyCtrlEnd;
        if (key == kKeyRight) return kKeyCtrlRight;
        if (key == kKeyLeft) return kKeyCtrlLeft;
    } else if (shift) {
        if (fKey) return static_cast<KeyCode>(key + 0x1900);
        if (f11) return static_cast<KeyCode>(key + 0x200);
    }
    return key;
}

} // namespace

KeyCode KeyCodeOf(std::string_view keyText) {
    const uint8_t low = keyText.size() > 0 ? static_cast<uint8_t>(keyText[0]) : 0;
    const uint8_t high = keyText.size() > 1 ? static_cast<uint8_t>(keyText[1]) : 0;
    return static_cast<KeyCode>(static_cast<uint16_t>(low | (high << 8)));
}

KeyCode KeyCodeOf(const platform::InputEvent& event) {
    const KeyCode key = KeyCodeOf(platform::EventKeyText(event));
    if (event.kind == platform::InputKind::None || event.kind == platform::InputKind::Mouse)
        return key;
    if (key == kKeyAltE) return kEuroSign;
    return WithModifiers(key, event.modifiers);
}

KeyCode TakeKeyCode() {
    platform::InputEvent event;
    if (!platform::PollInput(event)) return kKeyNone;
    return KeyCodeOf(event);
}

} // namespace screen
