// Shared names of the event engine: event kinds, activity bits, tick timers,
// the key event record and the Windows virtual-key codes that keyboard-map
// files store.
#pragma once

#include <cstdint>

namespace quv {

enum TEventKind : int { evTick = 1, evReceived = 2, evKey = 3 };

// Periodic activities; a tick runs them in the order of kActivityOrder.
namespace act {
inline constexpr uint8_t Transfer = 0x01;
inline constexpr uint8_t StringSend = 0x02;
inline constexpr uint8_t Simulate = 0x04;
inline constexpr uint8_t Playback = 0x08;
inline constexpr uint8_t PasteText = 0x10;
inline constexpr uint8_t PasteSend = 0x20;
inline constexpr uint8_t PasteReceive = 0x40;
inline constexpr uint8_t DdeLineFlush = 0x80;
}  // namespace act

// Tick counters (100 ms each).
namespace tmr {
inline constexpr int Char = 0;
inline constexpr int Line = 1;
inline constexpr int Pads = 3;
inline constexpr int TraceIdle = 4;
inline constexpr int Echo = 5;
inline constexpr int DdeLine = 7;
inline constexpr int Count = 9;
}  // namespace tmr

// Flags of PumpMessages.
namespace pump {
inline constexpr unsigned Messages = 1;
inline constexpr unsigned Timers = 2;
inline constexpr unsigned OneKey = 4;
inline constexpr unsigned OneMouse = 8;
}  // namespace pump

// Shift set bits of a key event record.
namespace ks {
inline constexpr uint8_t Shift = 1u << 0;
inline constexpr uint8_t Alt = 1u << 1;
inline constexpr uint8_t Ctrl = 1u << 2;
}  // namespace ks

struct TKeyEvent {
  bool IsVirtual = false;
  bool IsNumeric = false;
  bool IsSpare = false;  // never set
  uint8_t Shift = 0;
  uint16_t Code = 0;  // a character, or a virtual-key code when IsVirtual or IsNumeric
};

// Windows virtual-key codes (keyboard-map files store these).
namespace vk {
inline constexpr uint16_t Back = 0x08;
inline constexpr uint16_t Cancel = 0x03;  // Ctrl+Break
inline constexpr uint16_t Tab = 0x09;
inline constexpr uint16_t Return = 0x0D;
inline constexpr uint16_t Shift = 0x10;
inline constexpr uint16_t Control = 0x11;
inline constexpr uint16_t Menu = 0x12;
inline constexpr uint16_t Pause = 0x13;
inline constexpr uint16_t Capital = 0x14;
inline constexpr uint16_t Escape = 0x1B;
inline constexpr uint16_t Space = 0x20;
inline constexpr uint16_t Prior = 0x21;
inline constexpr uint16_t Next = 0x22;
inline constexpr uint16_t End = 0x23;
inline constexpr uint16_t Home = 0x24;
inline constexpr uint16_t Left = 0x25;
inline constexpr uint16_t Up = 0x26;
inline constexpr uint16_t Right = 0x27;
inline constexpr uint16_t Down = 0x28;
inline constexpr uint16_t Insert = 0x2D;
inline constexpr uint16_t Delete = 0x2E;
inline constexpr uint16_t Numpad0 = 0x60;
inline constexpr uint16_t Numpad9 = 0x69;
inline constexpr uint16_t Multiply = 0x6A;
inline constexpr uint16_t Add = 0x6B;
inline constexpr uint16_t Separator = 0x6C;
inline constexpr uint16_t Subtract = 0x6D;
inline constexpr uint16_t Decimal = 0x6E;
inline constexpr uint16_t Divide = 0x6F;
inline constexpr uint16_t F1 = 0x70;
inline constexpr uint16_t F12 = 0x7B;
inline constexpr uint16_t F24 = 0x87;
inline constexpr uint16_t NumLock = 0x90;
inline constexpr uint16_t Scroll = 0x91;
}  // namespace vk

}  // namespace quv
