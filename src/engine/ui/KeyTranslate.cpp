/*
 * Turns one Qt key press into the terminal's key records. Modifiers become a shift mask. Function,
 * cursor and Ctrl+Pause keys become virtual-key records, keypad digits, Enter and keypad operators
 * become numeric records, and other keys become plain character records, with Ctrl letters folded
 * to control codes. It also reports what the event shows of Shift, Ctrl and Num Lock, and repeats
 * the records by the event's count. LockKeyOf separately names the lock toggle that a key's
 * release flips.
 */
#include "engine/ui/KeyTranslate.h"

#include <QKeyEvent>

namespace quv {

namespace {

enum class TKind { Virtual, Numeric, Plain };

// Both flags are derived from kind, so a Plain record has neither IsVirtual nor IsNumeric set.
TKeyEvent Record(TKind kind, uint16_t code, uint8_t shift) {
  TKeyEvent k;
  k.IsVirtual = kind == TKind::Virtual;
  k.IsNumeric = kind == TKind::Numeric;
  k.Code = code;
  k.Shift = shift;
  return k;
}

TKeyEvent Virtual(uint16_t code, uint8_t shift) { return Record(TKind::Virtual, code, shift); }
TKeyEvent Numeric(uint16_t code, uint8_t shift) { return Record(TKind::Numeric, code, shift); }
TKeyEvent Plain(uint16_t ch, uint8_t shift) { return Record(TKind::Plain, ch, shift); }

}  // namespace

TKeyTranslation TranslateKeyPress(const QKeyEvent& e, bool numLock) {
  TKeyTranslation t;
  const Qt::KeyboardModifiers mods = e.modifiers();
  t.ShiftDown = mods & Qt::ShiftModifier;
  t.CtrlDown = mods & Qt::ControlModifier;
  uint8_t shift = 0;
  if (t.ShiftDown) shift |= ks::Shift;
  if (mods & Qt::AltModifier) shift |= ks::Alt;
  if (t.CtrlDown) shift |= ks::Ctrl;
  const bool keypad = mods & Qt::KeypadModifier;
  const int key = e.key();
  // The records for a single press; the end of the function copies them once per repeat.
  std::vector<TKeyEvent> one;

  // With Alt only F10 reaches the terminal; the rest belongs to the menus.
  if ((mods & Qt::AltModifier) && key != Qt::Key_F10) return t;

  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
    // The offset from Key_F1 is added to vk::F1, so F5 gives vk::F1 + 4.
    one.push_back(Virtual(static_cast<uint16_t>(vk::F1 + (key - Qt::Key_F1)), shift));
  } else if ((key == Qt::Key_Pause || key == Qt::Key_Cancel) && t.CtrlDown) {
    // Without Ctrl, Pause falls through to the last branch and yields only whatever text the event
    // carries.
    one.push_back(Virtual(vk::Cancel, shift));
  } else if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) {
    // Only a keypad digit can arrive here, which means Num Lock is on.
    t.NumLockSeen = 1;
    one.push_back(Numeric(static_cast<uint16_t>(vk::Numpad0 + (key - Qt::Key_0)), shift));
  } else if (key == Qt::Key_Enter) {
    // Key_Enter is a numeric Return, unlike Key_Return further down, which is the plain character
    // 13.
    one.push_back(Numeric(vk::Return, shift));
  } else if (keypad && numLock &&
             (key == Qt::Key_Asterisk || key == Qt::Key_Plus || key == Qt::Key_Comma || key == Qt::Key_Minus ||
              key == Qt::Key_Period || key == Qt::Key_Slash)) {
    // Operators reach this branch only while numLock is true; otherwise they fall through and are
    // sent as their text characters.
    uint16_t code = 0;
    switch (key) {
      case Qt::Key_Asterisk: code = vk::Multiply; break;
      case Qt::Key_Plus: code = vk::Add; break;
      case Qt::Key_Comma: code = vk::Separator; break;
      case Qt::Key_Minus: code = vk::Subtract; break;
      case Qt::Key_Period: code = vk::Decimal; break;
      default: code = vk::Divide; break;
    }
    one.push_back(Numeric(code, shift));
  } else {
    uint16_t code = 0;
    switch (key) {
      case Qt::Key_PageUp: code = vk::Prior; break;
      case Qt::Key_PageDown: code = vk::Next; break;
      case Qt::Key_End: code = vk::End; break;
      case Qt::Key_Home: code = vk::Home; break;
      case Qt::Key_Left: code = vk::Left; break;
      case Qt::Key_Up: code = vk::Up; break;
      case Qt::Key_Right: code = vk::Right; break;
      case Qt::Key_Down: code = vk::Down; break;
      default: break;
    }
    if (code != 0) {
      // A keypad cursor key means Num Lock is off; the same key off the keypad leaves NumLockSeen
      // at -1.
      if (keypad) t.NumLockSeen = 0;
      one.push_back(Virtual(code, shift));
    } else {
      // Characters the key produces.
      switch (key) {
        case Qt::Key_Backspace: one.push_back(Plain(8, shift)); break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: one.push_back(Plain(9, shift)); break;
        case Qt::Key_Return: one.push_back(Plain(13, shift)); break;
        case Qt::Key_Escape: one.push_back(Plain(27, shift)); break;
        default: {
          if (t.CtrlDown && key >= Qt::Key_A && key <= Qt::Key_Z) {
            // Ctrl+A..Z map to 1..26: Ctrl+C gives 3.
            one.push_back(Plain(static_cast<uint16_t>(key - Qt::Key_A + 1), shift));
          } else if (t.CtrlDown && key >= Qt::Key_BracketLeft && key <= Qt::Key_Underscore) {
            one.push_back(Plain(static_cast<uint16_t>(key - Qt::Key_BracketLeft + 27), shift));
          } else if (t.CtrlDown && (key == Qt::Key_At || key == Qt::Key_Space)) {
            // Ctrl+@ and Ctrl+Space both send NUL.
            one.push_back(Plain(0, shift));
          } else {
            // Latin-1 characters only: the line carries bytes.
            const QString text = e.text();
            for (QChar c : text) {
              // Characters at 256 or above are dropped, so an event whose text holds only such
              // characters yields no records at all.
              if (c.unicode() < 256) one.push_back(Plain(c.unicode(), shift));
            }
          }
          break;
        }
      }
    }
  }
  // A count below 1 still yields one copy of the records.
  const int repeat = std::max(1, e.count());
  for (int i = 0; i < repeat; ++i) t.Records.insert(t.Records.end(), one.begin(), one.end());
  return t;
}

// Any key other than the three lock keys gives 0.
uint16_t LockKeyOf(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_CapsLock: return vk::Capital;
    case Qt::Key_NumLock: return vk::NumLock;
    case Qt::Key_ScrollLock: return vk::Scroll;
    default: return 0;
  }
}

}  // namespace quv
