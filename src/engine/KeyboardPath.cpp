// The keyboard path of the event engine: key event records become soft
// keys, the terminal type's sequences or typed characters.
#include <algorithm>

#include "engine/EventEngine.h"

namespace quv {

namespace {
constexpr uint8_t ESC = 27;
constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t BS = 8;
constexpr uint8_t DEL = 127;
constexpr uint8_t SS3 = 0x8F;
constexpr uint8_t CSI = 0x9B;
constexpr size_t kTypedLineMax = 80;
}  // namespace

int TEventEngine::Emulation() const {
  return Hooks.RuntimeEmulation ? Hooks.RuntimeEmulation() : SettingsRef.Emulation;
}

bool TEventEngine::EightBitControls() const { return Emulation() == etVT220 && SettingsRef.DataBits == 4; }

void TEventEngine::SendSequence(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) SendByte(b);
}

void TEventEngine::CursorSequence(uint8_t x) {
  const int emulation = Emulation();
  if (emulation == etTN3270) return;
  if (emulation == kEmulationVT52) {
    SendSequence({ESC, x});
  } else if (EightBitControls()) {
    SendSequence({CursorKeysApplication ? SS3 : CSI, x});
  } else {
    SendSequence({ESC, static_cast<uint8_t>(CursorKeysApplication ? 'O' : '['), x});
  }
}

void TEventEngine::Ss3Sequence(uint8_t x) {
  const int emulation = Emulation();
  if (emulation == etTN3270) return;
  if (emulation == kEmulationVT52) SendSequence({ESC, x});
  else if (EightBitControls()) SendSequence({SS3, x});
  else SendSequence({ESC, 'O', x});
}

void TEventEngine::HandleKeyEvent(const TKeyEvent& key) {
  const bool plainEsc = !key.IsVirtual && !key.IsNumeric && key.Code == ESC;
  // Keys stay live during a receive (the user's or the host's); a send and
  // PADS hold them.
  if (TransferActive && !(TransferKind != 2 && TransferDirection == 1)) {
    // A transfer holds the keyboard, but Esc must still be able to cancel it.
    if (plainEsc) CancelActivities(false);
    return;
  }
  std::optional<std::string> replacement;
  if (Hooks.KeyMap) replacement = Hooks.KeyMap(key);
  if (replacement) {
    // A replacement of several bytes is a string: an Esc in it (a mapped
    // escape sequence) is typed without cancelling what runs, as in soft
    // keys; a key mapped to Esc alone still acts as Esc.
    const bool isString = replacement->size() > 1;
    for (char c : *replacement) {
      uint8_t ch = static_cast<uint8_t>(c);
      if (ScrollBackMode) {
        if (ch == ESC) CancelActivities(false);
        continue;
      }
      TypeChar(ch, isString);
    }
    return;
  }
  if (ScrollBackMode) {
    if (plainEsc) CancelActivities(false);
    return;
  }
  if (key.IsVirtual) VirtualKey(key.Code);
  else if (key.IsNumeric) NumericKey(key.Code);
  else TypeChar(static_cast<uint8_t>(key.Code));
}

void TEventEngine::VirtualKey(uint16_t code) {
  const bool kestal = Emulation() == etKestal;
  if (code == vk::Cancel) {
    if (CtrlKeyDown) SendBreak();
    return;
  }
  if (code >= vk::F1 && code <= vk::F12) {
    const int n = code - vk::F1 + 1;  // 1..12
    if (CtrlKeyDown) {
      StartSoftKey(24 + n);
      return;
    }
    if (ShiftKeyDown) {
      StartSoftKey(12 + n);
      return;
    }
    if (!kestal) {
      static constexpr uint8_t kSs3[] = {'P', 'Q', 'R', 'S'};
      static constexpr uint8_t kCursor[] = {'A', 'B', 'D', 'C'};  // F7..F10
      if (n <= 4) {
        Ss3Sequence(kSs3[n - 1]);
        return;
      }
      if (n >= 7 && n <= 10) {
        CursorSequence(kCursor[n - 7]);
        return;
      }
    }
    StartSoftKey(n);
    return;
  }
  switch (code) {
    case vk::Left:
      if (kestal) {
        if (Hooks.ShowHistory) Hooks.ShowHistory(0);
      } else {
        CursorSequence('D');
      }
      break;
    case vk::Up:
      if (kestal) {
        if (Hooks.ShowHistory) Hooks.ShowHistory(-1);
      } else {
        CursorSequence('A');
      }
      break;
    case vk::Right:
      if (!kestal) CursorSequence('C');
      break;
    case vk::Down:
      if (kestal) {
        if (Hooks.ShowHistory) Hooks.ShowHistory(1);
      } else {
        CursorSequence('B');
      }
      break;
    default:
      break;  // Page Up/Down, Home, End, F13..F24 send nothing
  }
}

void TEventEngine::NumericKey(uint16_t code) {
  const int emulation = Emulation();
  auto typed = [&]() -> int {
    if (code >= vk::Numpad0 && code <= vk::Numpad9) return '0' + (code - vk::Numpad0);
    switch (code) {
      case vk::Multiply: return '*';
      case vk::Add: return '+';
      case vk::Separator: return ',';
      case vk::Subtract: return '-';
      case vk::Decimal: return '.';
      case vk::Divide: return '/';
      case vk::Return: return CR;
      default: return -1;
    }
  };
  if (emulation == etKestal || !KeypadApplication) {
    int ch = typed();
    if (ch >= 0) TypeChar(static_cast<uint8_t>(ch));
    return;
  }
  auto keypad = [&](uint8_t x) {
    if (emulation == etTN3270) return;
    if (emulation == kEmulationVT52) SendSequence({ESC, '?', x});
    else if (EightBitControls()) SendSequence({SS3, x});
    else SendSequence({ESC, 'O', x});
  };
  if (code >= vk::Numpad0 && code <= vk::Numpad9) {
    keypad(static_cast<uint8_t>('p' + (code - vk::Numpad0)));
    return;
  }
  switch (code) {
    case vk::Subtract:
      if (NumLock) keypad('m');
      else TypeChar('-');
      break;
    case vk::Decimal:
      if (NumLock) keypad('n');
      else TypeChar('.');
      break;
    case vk::Return:
    case vk::Add:
      if (NumLock) keypad('M');
      else if (code == vk::Return) TypeChar(CR);
      else TypeChar('+');
      break;
    // The remaining keypad keys send their application sequences like the others.
    case vk::Multiply: keypad('j'); break;
    case vk::Separator: keypad('l'); break;
    case vk::Divide: keypad('o'); break;
    default: break;
  }
}

void TEventEngine::TypeChar(uint8_t ch, bool fromString) {
  if (ch == ESC && !fromString) CancelActivities(false);
  if (Emulation() == etKestal) {
    if (ch == CR) {
      if (!TypedLine.empty()) {
        // The line after PAD is the switch's password: never kept.
        if (PadsState != 1) {
          History[static_cast<size_t>(HistoryIndex - 1)] = TypedLine;
          HistoryIndex = HistoryIndex >= 200 ? 1 : HistoryIndex + 1;
        }
        if (Hooks.LocalCommand && Hooks.LocalCommand(TypedLine)) {
          TypedLine.clear();
          return;  // a local command: the CR is not sent
        }
        TypedLine.clear();
      }
    } else if (ch == BS) {
      if (!TypedLine.empty()) TypedLine.pop_back();
    } else if (ch < 32 || ch == DEL) {
      TypedLine.clear();
    } else if (TypedLine.size() < kTypedLineMax) {
      TypedLine.push_back(static_cast<char>(ch));
    }
  }
  uint8_t out = ch;
  if (ch == BS) {
    const bool deleteSetting = SettingsRef.BackSpaceSends == 1;
    // Ctrl+Backspace sends the other one of the two.
    if (deleteSetting != CtrlKeyDown) out = DEL;
  }
  SendByte(out);
  if (ch == CR && SettingsRef.NewLine) SendByte(LF);
  // The password's CR: the link has started and the window takes it up.
  if (ch == CR && PadsState == 2 && TransferActive && TransferKind == 2) HostRef.PostOpenPadsWindow();
}

}  // namespace quv
