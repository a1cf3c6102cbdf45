/*
 * Drives TEventEngine's key dispatch through a scripted host whose serial line is open, and checks
 * the bytes written for each key. Rig builds the settings, host, reporter and engine, and routes
 * the engine's runtime emulation hook to its own Emulation field, so a test can switch terminal
 * type between presses. Press clears SerialSent, dispatches one evKey event and returns what was
 * written in reply. The tests cover cursor, function and keypad keys, soft keys, backspace and
 * newline, and the typed line with local commands and history. They also cover keys held during a
 * transfer and key maps.
 */
#include <gtest/gtest.h>

#include "engine/EventEngine.h"
#include "FakeEngineHost.h"

using namespace quv;
using quvtest::FakeEngineHost;

namespace {
// Members are built in declaration order. Engine takes Host, Settings and Reporter, so those must
// stay declared above it.
struct Rig {
  TSettingsRec Settings = DefaultSettings();
  FakeEngineHost Host;
  TErrorReporter Reporter;
  TEventEngine Engine{Host, Settings, Reporter};
  int Emulation = etKestal;
  Rig() {
    Host.SerialOpen = true;
    // The lambda captures this, so the hook reads Emulation from the Rig it was built in. A copied
    // Rig would still point at the original.
    Engine.Hooks.RuntimeEmulation = [this] { return Emulation; };
  }
  // Clears SerialSent first so the result holds only this key's output. isNumeric marks a keypad
  // key, and isVirtual a virtual key code rather than a character.
  std::string Press(uint16_t code, bool isVirtual, bool isNumeric = false) {
    Host.SerialSent.clear();
    TKeyEvent k;
    k.Code = code;
    k.IsVirtual = isVirtual;
    k.IsNumeric = isNumeric;
    Engine.DispatchEvent(evKey, 0, &k);
    return Host.SerialSent;
  }
};
}  // namespace

TEST(KeyboardPath, CursorAndFunctionKeysPerTerminalType) {
  // An empty Sent means the key writes nothing under that emulation. Per the case comments,
  // DataBits 4 gives VT220 its 8-bit control forms and DataBits 3 the 7-bit forms.
  struct Case {
    int Emulation;
    bool CursorApp;
    uint8_t DataBits;
    uint16_t Key;
    std::string Sent;
  } cases[] = {
      {etVT100, false, 4, vk::Up, "\x1B[A"},
      {etVT100, true, 4, vk::Up, "\x1BOA"},
      {etVT100, false, 4, vk::Left, "\x1B[D"},
      {etVT100, false, 4, vk::Right, "\x1B[C"},
      {etVT100, false, 4, vk::Down, "\x1B[B"},
      {etVT100, false, 4, vk::F1, "\x1BOP"},
      {etVT100, false, 4, vk::F1 + 3, "\x1BOS"},
      {etVT100, false, 4, vk::F1 + 6, "\x1B[A"},  // F7..F10 are cursor keys
      {etVT100, true, 4, vk::F1 + 9, "\x1BOC"},
      {etVT220, false, 4, vk::F1, "\x8FP"},       // 8-bit controls with 8 data bits
      {etVT220, false, 4, vk::Up, "\x9B" "A"},
      {etVT220, true, 4, vk::Up, "\x8F" "A"},
      {etVT220, false, 3, vk::F1, "\x1BOP"},      // 7 data bits: 7-bit forms
      {kEmulationVT52, false, 4, vk::Up, "\x1B" "A"},
      {kEmulationVT52, false, 4, vk::F1 + 1, "\x1BQ"},
      {etTN3270, false, 4, vk::Up, ""},
      {etTN3270, false, 4, vk::F1, ""},
      {etVT100, false, 4, vk::Prior, ""},
      {etVT100, false, 4, vk::Home, ""},
      {etKestal, false, 4, vk::Right, ""},
      {etKestal, false, 4, vk::F1 + 12, ""},  // F13
  };
  // A fresh Rig per case keeps CursorKeysApplication and the settings of one case from leaking
  // into the next.
  for (const auto& c : cases) {
    Rig r;
    r.Emulation = c.Emulation;
    r.Engine.CursorKeysApplication = c.CursorApp;
    r.Settings.DataBits = c.DataBits;
    EXPECT_EQ(r.Press(c.Key, true), c.Sent) << "emulation " << c.Emulation << " key " << c.Key;
  }
}

// Slots follow the cases. F1 uses slot 0, Shift+F1 slot 12 and Ctrl+F1 slot 24, with or without
// Shift. F5 uses slot 4, and this holds under Kestal, VT100 and VT220.
TEST(KeyboardPath, FunctionKeysStartSoftKeys) {
  Rig r;
  r.Settings.SoftKeyStrings[0].assign("one");
  r.Settings.SoftKeyStrings[12].assign("shift-one");
  r.Settings.SoftKeyStrings[24].assign("ctrl-one");
  r.Settings.SoftKeyStrings[4].assign("five");
  const struct {
    int Emulation;
    bool Shift, Ctrl;
    uint16_t Key;
    std::string Text;
  } cases[] = {
      {etKestal, false, false, vk::F1, "one"},      {etKestal, true, false, vk::F1, "shift-one"},
      {etKestal, true, true, vk::F1, "ctrl-one"},   {etVT100, true, false, vk::F1, "shift-one"},
      {etVT100, false, false, vk::F1 + 4, "five"},  {etVT220, false, true, vk::F1, "ctrl-one"},
  };
  // One Rig serves every case, so Activities is cleared after each press to keep the StringSend
  // check per case.
  for (const auto& c : cases) {
    r.Emulation = c.Emulation;
    r.Engine.ShiftKeyDown = c.Shift;
    r.Engine.CtrlKeyDown = c.Ctrl;
    r.Press(c.Key, true);
    EXPECT_EQ(r.Engine.StringText, c.Text);
    EXPECT_TRUE(r.Engine.Activities & act::StringSend);
    r.Engine.Activities = 0;
  }
}

// Uses the default Kestal emulation, where Left, Up and Down call ShowHistory with 0, -1 and 1
// instead of writing to the line.
TEST(KeyboardPath, KestalArrowsOpenTheHistory) {
  Rig r;
  std::vector<int> opened;
  r.Engine.Hooks.ShowHistory = [&](int d) { opened.push_back(d); };
  r.Press(vk::Left, true);
  r.Press(vk::Up, true);
  r.Press(vk::Down, true);
  EXPECT_EQ(opened, (std::vector<int>{0, -1, 1}));
}

// Keys go in as non-virtual keypad codes. With keypad application mode off, or NumLock off, VT100
// sends the plain character. Kestal sends the digit even with application mode on.
TEST(KeyboardPath, KeypadKeys) {
  struct Case {
    int Emulation;
    bool KeypadApp, NumLock;
    uint16_t Key;
    std::string Sent;
  } cases[] = {
      {etKestal, true, true, vk::Numpad0 + 7, "7"},
      {etVT100, false, true, vk::Multiply, "*"},
      {etVT100, false, true, vk::Return, "\r"},
      {etVT100, true, true, vk::Numpad0, "\x1BOp"},
      {etVT100, true, true, vk::Numpad9, "\x1BOy"},
      {etVT100, true, true, vk::Subtract, "\x1BOm"},
      {etVT100, true, false, vk::Subtract, "-"},
      {etVT100, true, true, vk::Decimal, "\x1BOn"},
      {etVT100, true, true, vk::Return, "\x1BOM"},
      {etVT100, true, false, vk::Return, "\r"},
      {etVT100, true, true, vk::Add, "\x1BOM"},
      {etVT100, true, true, vk::Multiply, "\x1BOj"},
      {etVT100, true, true, vk::Separator, "\x1BOl"},
      {etVT100, true, true, vk::Divide, "\x1BOo"},
      {etVT220, true, true, vk::Numpad0 + 1, "\x8Fq"},
  };
  for (const auto& c : cases) {
    Rig r;
    r.Emulation = c.Emulation;
    r.Engine.KeypadApplication = c.KeypadApp;
    r.Engine.NumLock = c.NumLock;
    EXPECT_EQ(r.Press(c.Key, false, true), c.Sent) << "emulation " << c.Emulation << " key " << c.Key;
  }
}

// BackSpaceSends 1 makes code 8 send DEL and 0 makes it send BS. Holding Ctrl swaps the two. After
// that, NewLine 1 makes CR send CR LF.
TEST(KeyboardPath, BackspaceNewLineAndCtrl) {
  const struct {
    uint8_t BackSpaceSends;
    bool Ctrl;
    std::string Sent;
  } cases[] = {{1, false, "\x7F"}, {1, true, "\b"}, {0, false, "\b"}, {0, true, "\x7F"}};
  for (const auto& c : cases) {
    Rig r;
    r.Emulation = etVT100;
    r.Settings.BackSpaceSends = c.BackSpaceSends;
    r.Engine.CtrlKeyDown = c.Ctrl;
    EXPECT_EQ(r.Press(8, false), c.Sent);
  }
  Rig r;
  r.Emulation = etVT100;
  r.Settings.NewLine = 1;
  EXPECT_EQ(r.Press(13, false), "\r\n");
}

// The LocalCommand hook returns true only for "LOF", and true means the line is consumed.
TEST(KeyboardPath, KestalTypedLineLocalCommandsAndHistory) {
  Rig r;
  std::vector<std::string> commands;
  r.Engine.Hooks.LocalCommand = [&](const std::string& line) {
    commands.push_back(line);
    return line == "LOF";
  };
  // The backspace (8) removes the 'X', so the typed line ends up "LOF".
  for (char c : std::string("LOX\bF")) r.Press(static_cast<uint8_t>(c), false);
  EXPECT_EQ(r.Engine.TypedLine, "LOF");
  EXPECT_EQ(r.Press(13, false), "");  // consumed: the CR is not sent
  for (char c : std::string("DIS")) r.Press(static_cast<uint8_t>(c), false);
  EXPECT_EQ(r.Press(13, false), "\r");  // not a local command
  // Both lines reach the hook and both enter the history, even though "LOF" was consumed.
  EXPECT_EQ(commands, (std::vector<std::string>{"LOF", "DIS"}));
  EXPECT_EQ(r.Engine.History[0], "LOF");
  EXPECT_EQ(r.Engine.History[1], "DIS");
  // Two entries sit at History[0] and [1] with HistoryIndex at 3. Each Enter stores at
  // HistoryIndex - 1 and then increments.
  EXPECT_EQ(r.Engine.HistoryIndex, 3);
  // A control character clears the line; the line holds at most 80.
  r.Press('A', false);
  // Code 1 is a control character.
  r.Press(1, false);
  EXPECT_TRUE(r.Engine.TypedLine.empty());
  for (int i = 0; i < 100; ++i) r.Press('x', false);
  EXPECT_EQ(r.Engine.TypedLine.size(), 80u);
  // The history ring wraps from 200 to 1.
  r.Engine.HistoryIndex = 200;
  r.Engine.TypedLine = "last";
  r.Press(13, false);
  EXPECT_EQ(r.Engine.History[199], "last");
  EXPECT_EQ(r.Engine.HistoryIndex, 1);
}

// With a send of kind 0 running, typed characters are not written. ESC (27) still runs each
// OnCancel hook.
TEST(KeyboardPath, TransferHoldsKeysButEscStillCancels) {
  Rig r;
  r.Emulation = etVT100;
  r.Engine.TransferActive = true;
  r.Engine.TransferKind = 0;
  r.Engine.TransferDirection = 0;  // sending a file
  int cancelled = 0;
  r.Engine.Hooks.OnCancel.push_back([&] { ++cancelled; });
  EXPECT_EQ(r.Press('a', false), "");
  r.Press(27, false);
  EXPECT_EQ(cancelled, 1);
  // A receive of kind 0 lets keys through.
  r.Engine.TransferDirection = 1;
  EXPECT_EQ(r.Press('a', false), "a");
}

// The KeyMap hook's string is written as it is. A nullopt result lets the key take its usual path,
// which gives the VT100 F2 sequence from the table above.
TEST(KeyboardPath, KeyMapReplacesAKeyByPlainCharacters) {
  Rig r;
  r.Emulation = etVT100;
  r.Engine.Hooks.KeyMap = [](const TKeyEvent& k) -> std::optional<std::string> {
    if (k.IsVirtual && k.Code == vk::F1) return std::string("status\r");
    return std::nullopt;
  };
  EXPECT_EQ(r.Press(vk::F1, true), "status\r");
  EXPECT_EQ(r.Press(vk::F1 + 1, true), "\x1BOQ");
}
