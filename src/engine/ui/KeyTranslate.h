// Qt key events become the terminal's key event records with Windows
// virtual-key codes (keyboard-map files store those codes).
#pragma once

#include <vector>

#include "engine/EngineTypes.h"

class QKeyEvent;

namespace quv {

struct TKeyTranslation {
  std::vector<TKeyEvent> Records;  // already repeated by the event's count
  bool ShiftDown = false;
  bool CtrlDown = false;
  // Num Lock as the event shows it: a keypad digit means on, a keypad
  // cursor key means off; unknown otherwise.
  int NumLockSeen = -1;
};

// numLock: the Num Lock state known so far (keypad operators count as
// keypad keys only while it is on).
TKeyTranslation TranslateKeyPress(const QKeyEvent& event, bool numLock);

// Lock keys: which toggle a release of this key flips (vk::Capital,
// vk::NumLock, vk::Scroll), or 0.
uint16_t LockKeyOf(const QKeyEvent& event);

}  // namespace quv
