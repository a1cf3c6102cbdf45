// Key names as automation gives them ("F3", "Ctrl+Shift+F3", "PageUp",
// "KP5", "a"), turned into the key event records the keyboard gives for the
// same key press.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/EngineTypes.h"

namespace quv {

// The records of one key press, or nothing when the name is unknown. Names:
// F1..F24; Up Down Left Right Home End PageUp PageDown Insert Delete Esc
// Enter Tab Backspace Break; keypad KP0..KP9 KPEnter KPPlus KPMinus
// KPMultiply KPDivide KPDecimal; any single printable character (bytes
// 33..126 and 160..255, and "Space"); each with any of "Shift+", "Ctrl+",
// "Alt+" in front. As on the keyboard, Ctrl with a letter gives its control
// character, and Alt reaches the terminal only with F10.
std::optional<std::vector<TKeyEvent>> KeyRecordsOf(const std::string& name);

}  // namespace quv
