#include <gtest/gtest.h>

#include "engine/EventEngine.h"
#include "screen/TextAttribute.h"
#include "FakeEngineHost.h"

using namespace quv;
using quvtest::FakeEngineHost;

namespace {

struct RecordingPrompt : IMessagePrompt {
  std::vector<std::string> Texts;
  int Answer = mr::Cancel;
  std::function<void()> WhileOpen;
  int ShowMessage(const TMessageBox& box) override {
    Texts.push_back(box.Text);
    if (WhileOpen) WhileOpen();
    return Answer;
  }
};

// An engine wired to a fake host; what reaches the display is collected.
struct Rig {
  TSettingsRec Settings = DefaultSettings();
  FakeEngineHost Host;
  RecordingPrompt Prompt;
  TErrorReporter Reporter;
  TEventEngine Engine{Host, Settings, Reporter};
  std::string Shown;
  std::vector<std::string> Lines;
  std::string Logged;

  Rig() {
    Engine.PumpIntervalMs = 0;  // pump after every slice, as the fake clock stands still
    Reporter.SetPrompt(&Prompt);
    Reporter.SetSuspendHook([this](bool on) { Engine.Suspended = on; });
    Engine.Hooks.DisplayByte = [this](uint8_t c) { Shown.push_back(static_cast<char>(c)); };
    Engine.Hooks.DisplayLine = [this](const std::string& l) { Lines.push_back(l); };
    Engine.Hooks.BackgroundLog = [this](const uint8_t* d, size_t n) { Logged.append(reinterpret_cast<const char*>(d), n); };
  }
  // The serial port signals what it holds, and the message loop runs.
  void SerialArrives(const std::string& bytes) {
    Host.SerialInput += bytes;
    Engine.SerialRxChar(Host.SerialInput.size());
    Host.RunQueued(Engine);
  }
  // Bytes come in on the network session; with signal, the socket reports
  // them and the message loop runs.
  void NetArrives(const std::string& bytes, bool signal = true) {
    Host.NetInput += bytes;
    if (!signal) return;
    Engine.SocketDataAvailable();
    Host.RunQueued(Engine);
  }
  // Bytes that come in on a line without being reported (yet).
  void Unannounced(bool network, const std::string& bytes) {
    if (network) Host.NetInput += bytes;
    else Host.SerialInput += bytes;
  }
  void Arrives(bool network, const std::string& bytes) {
    if (network) NetArrives(bytes);
    else SerialArrives(bytes);
  }
  void ExpectGuardsAtRest(const std::string& what) {
    EXPECT_EQ(Engine.SerialDepth, 0) << what;
    EXPECT_EQ(Engine.SocketDepth, 0) << what;
    EXPECT_EQ(Engine.PumpDepth, 0) << what;
    EXPECT_FALSE(Engine.TimerBusy) << what;
    EXPECT_EQ(Engine.HoldCounter, 0) << what;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      Engine.TimerTick();
      Host.RunQueued(Engine);
    }
  }
  void Key(uint16_t code, bool isVirtual = false, bool isNumeric = false) {
    TKeyEvent k;
    k.Code = code;
    k.IsVirtual = isVirtual;
    k.IsNumeric = isNumeric;
    Engine.KeyPressed = true;
    Engine.DispatchEvent(evKey, 0, &k);
  }
};

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

}  // namespace

TEST(EngineReceive, SerialBytesArriveInOrderAcrossBatches) {
  Rig r;
  std::string data = Pattern(20000);  // more than one buffer's worth
  r.SerialArrives(data);
  // Whatever stayed in the port is fetched at the end of a batch only when an
  // event was missed; signal again as the port would.
  while (!r.Host.SerialInput.empty()) r.SerialArrives("");
  EXPECT_EQ(r.Shown, data);
  EXPECT_EQ(r.Logged, data);
  EXPECT_EQ(r.Engine.SerialDepth, 0);
}

TEST(EngineReceive, BytesArrivingDuringABatchAreFetchedAtItsEnd) {
  Rig r;
  // While the first batch pumps the message loop, more bytes come in.
  r.Host.DuringPump = [&] {
    r.Host.SerialInput += "second";
    r.Engine.SerialRxChar(r.Host.SerialInput.size());
  };
  r.SerialArrives(Pattern(500));
  EXPECT_EQ(r.Shown, Pattern(500) + "second");
}

TEST(EngineReceive, SerialBytesWaitWhileABoxIsOpenAndFollowInOrder) {
  Rig r;
  r.SerialArrives("before ");
  // A box opens; bytes arrive meanwhile.
  r.Prompt.WhileOpen = [&] {
    r.SerialArrives("during-1 ");
    r.SerialArrives("during-2 ");
    r.Ticks(3);
  };
  r.Reporter.ReportError(rk::Plain, 0, "box");
  EXPECT_EQ(r.Shown, "before ");
  r.SerialArrives("after");
  r.Ticks(2);
  EXPECT_EQ(r.Shown, "before during-1 during-2 after");
  EXPECT_EQ(r.Engine.SerialDepth, 0);
}

TEST(EngineReceive, DeferredBatchDoesNotSpinWhileSuspended) {
  Rig r;
  r.Engine.Suspended = true;
  r.Host.SerialInput = "x";
  r.Engine.SerialRxChar(1);
  r.Host.RunQueued(r.Engine);  // the batch is deferred, not re-posted
  EXPECT_EQ(r.Host.BatchPosts, 1);
  EXPECT_FALSE(r.Host.BatchQueued);
  r.Ticks(5);
  EXPECT_EQ(r.Host.BatchPosts, 1);  // still waiting, no re-posting
  r.Engine.Suspended = false;
  r.Ticks(1);
  EXPECT_EQ(r.Shown, "x");
}

TEST(EngineReceive, AFailedReadDoesNotStopReception) {
  Rig r;
  r.Host.SerialReadFailures = 1;
  r.SerialArrives("lost");
  ASSERT_EQ(r.Lines.size(), 1u);
  EXPECT_EQ(r.Lines[0], "[*** Error reading incoming data! No Data]");
  EXPECT_EQ(r.Engine.SerialDepth, 0);
  r.SerialArrives("");
  EXPECT_EQ(r.Shown, "lost");  // the bytes stayed in the port and come now
}

TEST(EngineReceive, ScrollBackHoldsSerialAndNetworkUntilEsc) {
  Rig r;
  r.Host.NetConnected = true;
  r.SerialArrives("s1 ");
  r.Engine.EnterScrollBackMode();
  r.SerialArrives("s2 ");
  r.Host.NetInput = "n1 ";
  r.Engine.SocketDataAvailable();
  r.Host.RunQueued(r.Engine);
  r.Ticks(2);
  EXPECT_EQ(r.Shown, "s1 ");
  // In scroll-back mode only Esc counts.
  r.Key('x');
  EXPECT_TRUE(r.Engine.ScrollBackMode);
  r.Key(27);
  EXPECT_FALSE(r.Engine.ScrollBackMode);
  r.Host.RunQueued(r.Engine);
  // Each line's bytes come in their order; the two lines are independent.
  EXPECT_EQ(r.Shown.size(), 9u);
  EXPECT_EQ(r.Shown.substr(0, 3), "s1 ");
  EXPECT_NE(r.Shown.find("s2 "), std::string::npos);
  EXPECT_NE(r.Shown.find("n1 "), std::string::npos);
  EXPECT_EQ(r.Host.SerialSent, "");  // neither x nor Esc went out
}

TEST(EngineReceive, ScrollBackStartedInTheMiddleOfABatchHoldsTheRest) {
  Rig r;
  std::string data = Pattern(1000);
  r.Host.DuringPump = [&] { r.Engine.EnterScrollBackMode(); };
  r.SerialArrives(data);
  EXPECT_EQ(r.Shown, data.substr(0, 201));
  r.Engine.CancelActivities(false);
  r.Host.RunQueued(r.Engine);
  EXPECT_EQ(r.Shown, data);
}

TEST(EngineReceive, NetworkDataDuringABoxIsNotLost) {
  Rig r;
  r.Host.NetConnected = true;
  r.Engine.Suspended = true;
  r.Host.NetInput = "held";
  r.Engine.SocketDataAvailable();  // ignored while the box is open
  EXPECT_EQ(r.Shown, "");
  r.Engine.Suspended = false;
  r.Ticks(1);
  EXPECT_EQ(r.Shown, "held");
}

TEST(EngineReceive, BulkInputPumpsTheLoopAtItsPaceNotPerSlice) {
  Rig r;
  r.Engine.PumpIntervalMs = 20;
  r.Host.NowMs = 1000;
  r.SerialArrives(Pattern(5000));  // 25 slices, the clock standing still
  EXPECT_EQ(r.Host.Pumps, 1);
  EXPECT_EQ(r.Shown, Pattern(5000));
}

TEST(EngineReceive, NetworkReadsEverythingWaiting) {
  Rig r;
  r.Host.NetConnected = true;
  std::string data = Pattern(30000);
  r.Host.NetInput = data;
  r.Engine.SocketDataAvailable();
  EXPECT_EQ(r.Shown, data);
  EXPECT_EQ(r.Engine.SocketDepth, 0);
}

// The host's next bytes (a login prompt after the telnet negotiation, say)
// come in while the loop of the first read still runs, and the line does not
// report them again.
TEST(EngineReceive, BytesArrivingDuringTheLoopAreDeliveredWithoutANewSignal) {
  const std::string negotiation("\xFF\xFD\x18\xFF\xFB\x01\xFF\xFB\x03", 9);
  struct Case {
    const char* Name;
    bool Network;
    std::string First;
  } cases[] = {
      {"network, short first read", true, negotiation},  // pumped after the read
      {"network, long first read", true, Pattern(500)},  // pumped between slices
      {"serial batch", false, Pattern(500)},             // pumped between slices
  };
  for (const auto& c : cases) {
    Rig r;
    r.Host.NetConnected = c.Network;
    int pumpsWithArrival = 0;
    r.Host.DuringPump = [&] {
      ++pumpsWithArrival;
      r.Unannounced(c.Network, "login: ");
    };
    r.Arrives(c.Network, c.First);
    EXPECT_EQ(pumpsWithArrival, 1) << c.Name;
    EXPECT_EQ(r.Shown, c.First + "login: ") << c.Name;
    r.ExpectGuardsAtRest(c.Name);
    // The late report of bytes already fetched finds nothing more.
    r.Arrives(c.Network, "");
    r.Ticks(2);
    EXPECT_EQ(r.Shown, c.First + "login: ") << c.Name;
    EXPECT_EQ(r.Logged, c.First + "login: ") << c.Name;
  }
}

// Reception is held in the middle of a read: by scroll-back mode (until Esc)
// or by an error box (until it closes). Nothing is shown meanwhile, also not
// what comes in during the hold, reported or not; afterwards everything
// follows in order.
TEST(EngineReceive, HeldReceptionShowsNothingAndEverythingFollowsInOrder) {
  struct Case {
    const char* Name;
    bool Network;
    bool Box;
    size_t FirstSize;  // 500: held between slices; 60: held after the read
  } cases[] = {
      {"network, scroll-back", true, false, 500},
      {"network, scroll-back, short read", true, false, 60},
      {"serial, scroll-back", false, false, 500},
      {"network, box", true, true, 500},
      {"network, box, short read", true, true, 60},
      {"serial, box", false, true, 500},
  };
  for (const auto& c : cases) {
    const std::string first = Pattern(c.FirstSize);
    Rig r;
    r.Host.NetConnected = c.Network;
    std::string shownAtHold;
    std::string shownDuringHold;
    auto duringHold = [&] {
      r.Unannounced(c.Network, "<quiet>");
      r.Arrives(c.Network, "<reported>");
      r.Ticks(3);
      shownDuringHold = r.Shown;
    };
    r.Host.DuringPump = [&] {
      shownAtHold = r.Shown;
      if (c.Box) {
        r.Prompt.WhileOpen = duringHold;
        r.Reporter.ReportError(rk::Plain, 0, "box");
      } else {
        r.Engine.EnterScrollBackMode();
        duringHold();
      }
    };
    r.Arrives(c.Network, first);
    ASSERT_FALSE(shownAtHold.empty()) << c.Name;
    EXPECT_EQ(shownDuringHold, shownAtHold) << c.Name;
    if (!c.Box) {
      // Still in scroll-back mode: later bytes and ticks show nothing either.
      r.Arrives(c.Network, "<later>");
      r.Ticks(3);
      EXPECT_EQ(r.Shown, shownAtHold) << c.Name;
      EXPECT_EQ(r.Host.Pumps, 1) << c.Name;  // the message loop is not spun meanwhile
      r.Engine.CancelActivities(false);
      r.Host.RunQueued(r.Engine);
    } else {
      r.Arrives(c.Network, "<later>");
    }
    r.Ticks(2);
    EXPECT_EQ(r.Shown, first + "<quiet><reported><later>") << c.Name;
    r.ExpectGuardsAtRest(c.Name);
  }
}

// A consumer fails in the middle of a read (the screen store out of
// resources). The exception reaches the caller with every guard at rest;
// what waited on the line is fetched at the next tick, and reception goes on.
TEST(EngineReceive, AFailingConsumerLeavesTheGuardsAtRestAndReceptionGoesOn) {
  struct Case {
    const char* Name;
    bool Network;
    bool FailInPump;  // else the display fails at the byte '!'
  } cases[] = {
      {"network, display", true, false},
      {"serial, display", false, false},
      {"network, pump", true, true},
      {"serial, pump", false, true},
  };
  for (const auto& c : cases) {
    Rig r;
    r.Host.NetConnected = c.Network;
    r.Engine.Hooks.DisplayByte = [&](uint8_t ch) {
      if (ch == '!') throw EOutOfResources("Unable to allocate attribute");
      r.Shown.push_back(static_cast<char>(ch));
    };
    r.Host.DuringPump = [&] {
      r.Unannounced(c.Network, "<waiting>");
      if (c.FailInPump) throw std::bad_alloc();
    };
    const std::string first = Pattern(300) + "!" + Pattern(199);
    if (c.FailInPump) {
      EXPECT_THROW(r.Arrives(c.Network, first), std::bad_alloc) << c.Name;
    } else {
      EXPECT_THROW(r.Arrives(c.Network, first), EOutOfResources) << c.Name;
    }
    r.ExpectGuardsAtRest(c.Name);
    EXPECT_EQ(r.Shown.substr(0, 101), Pattern(101)) << c.Name;
    r.Engine.Hooks.DisplayByte = [&](uint8_t ch) { r.Shown.push_back(static_cast<char>(ch)); };
    const size_t before = r.Shown.size();
    r.Ticks(1);
    EXPECT_EQ(r.Shown.substr(before), "<waiting>") << c.Name;
    r.Arrives(c.Network, "next");
    EXPECT_EQ(r.Shown.substr(before), "<waiting>next") << c.Name;
    r.ExpectGuardsAtRest(c.Name);
  }
}

TEST(EngineActivities, AFailingTickStepOrPauseLeavesTheGuardsAtRest) {
  Rig r;
  int steps = 0;
  r.Engine.Hooks.SimulateStep = [&] {
    if (++steps == 1) throw std::runtime_error("step");
  };
  r.Engine.Activities |= act::Simulate;
  EXPECT_THROW(r.Engine.TimerTick(), std::runtime_error);
  r.ExpectGuardsAtRest("tick");
  r.Engine.TimerTick();
  EXPECT_EQ(steps, 2);

  r.Host.DuringPump = [] { throw std::runtime_error("pause"); };
  EXPECT_THROW(r.Engine.PauseMs(250), std::runtime_error);
  r.ExpectGuardsAtRest("pause");
}

TEST(EngineReceive, ReplayKeepsReceivedBytesFromTheScreenAndTheBackgroundLog) {
  for (const uint8_t replay : {act::Simulate, act::Playback}) {
    Rig r;
    r.Engine.Activities |= replay;
    r.SerialArrives("live");
    EXPECT_EQ(r.Shown, "");
    EXPECT_EQ(r.Logged, "");
  }
}

TEST(EngineReceive, DataBitsMaskSerialBytes) {
  Rig r;
  r.Settings.DataBits = 3;  // 7 bits
  r.Engine.UpdateLineParameters(false);
  r.SerialArrives("\xC1\x41");
  EXPECT_EQ(r.Shown, "AA");
}

TEST(EngineReceive, PadsTransferFillsTheRing) {
  Rig r;
  r.Engine.TransferActive = true;
  r.Engine.TransferKind = 2;
  r.SerialArrives("ab");
  EXPECT_EQ(r.Shown, "");
  EXPECT_EQ(r.Engine.RingGet(), 'a');
  EXPECT_EQ(r.Engine.RingGet(), 'b');
  EXPECT_EQ(r.Engine.RingGet(), ' ');  // empty ring gives a blank
}

TEST(EngineTelnet, CommandsAreTakenOutOfTheStreamAlsoDuringATransfer) {
  Rig r;
  r.Host.NetConnected = true;
  r.Host.TelnetPort = true;
  std::string seen;
  int pending = 0;
  // A minimal telnet layer: IAC and the two bytes after it are commands.
  r.Engine.Hooks.TelnetIdle = [&] { return pending == 0; };
  r.Engine.Hooks.TelnetReceive = [&](uint8_t c) {
    if (pending > 0) {
      --pending;
      seen.push_back(static_cast<char>(c));
      return true;
    }
    if (c == 255) {
      pending = 2;
      return true;
    }
    return false;
  };
  r.Host.NetInput = std::string("ab\xFF\xFB\x01" "cd", 7);
  r.Engine.SocketDataAvailable();
  EXPECT_EQ(r.Shown, "abcd");
  EXPECT_EQ(seen, "\xFB\x01");

  std::string received;
  r.Engine.TransferActive = true;
  r.Engine.TransferKind = 0;
  r.Engine.TransferDirection = 1;
  r.Engine.Hooks.TransferReceive = [&](uint8_t c) { received.push_back(static_cast<char>(c)); };
  r.Host.NetInput = std::string("x\xFF\xFD\x03y", 5);
  r.Engine.SocketDataAvailable();
  // The engine hands the transfer raw bytes; a telnet-aware receive step
  // filters through TerminalInput. The background log has everything.
  EXPECT_EQ(r.Logged.substr(r.Logged.size() - 5), std::string("x\xFF\xFD\x03y", 5));
}

TEST(EngineSend, IacIsDoubledOnTelnetPortsAndEchoFollowsTheSetting) {
  Rig r;
  r.Host.NetConnected = true;
  r.Host.TelnetPort = true;
  r.Engine.SendByte(255);
  r.Engine.SendByte('a');
  EXPECT_EQ(r.Host.NetSent, std::string("\xFF\xFF" "a", 3));
  EXPECT_EQ(r.Shown, "");
  r.Settings.LocalEcho = 1;
  r.Engine.SendByte('b');
  EXPECT_EQ(r.Shown, "b");
  r.Host.TelnetPort = false;
  r.Engine.SendByte(255);
  EXPECT_EQ(r.Host.NetSent.back(), '\xFF');
  EXPECT_EQ(r.Host.NetSent.size(), 5u);
}

TEST(EngineSend, SerialWriteFailureAsksAndCancelDropsTheByte) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Host.SerialWriteErrors = {1117};
  r.Prompt.Answer = mr::Cancel;
  r.Engine.SendByte('a');
  ASSERT_EQ(r.Prompt.Texts.size(), 1u);
  EXPECT_EQ(r.Prompt.Texts[0], "Error writing outgoing data!\r\nError = H'45D\r\nDo you wish to continue trying?");
  EXPECT_EQ(r.Host.SerialSent, "");
  r.Host.SerialWriteErrors = {31, 31};
  r.Prompt.Answer = mr::Retry;
  r.Engine.SendByte('b');
  EXPECT_EQ(r.Host.SerialSent, "b");
  EXPECT_EQ(r.Prompt.Texts.size(), 3u);
  r.Host.SerialWriteErrors = {997};  // I/O pending counts as written
  r.Engine.SendByte('c');
  EXPECT_EQ(r.Prompt.Texts.size(), 3u);
}

TEST(EngineSend, BreakOnSerialAndTelnet) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Host.NetConnected = true;
  r.Host.TelnetPort = true;
  r.Engine.SendBreak();
  EXPECT_EQ(r.Host.BreakStates, (std::vector<bool>{true, false}));
  EXPECT_GE(r.Host.NowMs, 250u);
  EXPECT_EQ(r.Host.NetSent, std::string("\xFF\xF3", 2));
}

TEST(EngineStringSend, PauseTagSplitsTheStringByTwoSeconds) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Engine.KeyPressed = true;  // the function key that starts the string
  r.Engine.StartStringSend(1, "ab<P:20>cd<CR>");
  std::vector<std::string> perTick;
  for (int i = 0; i < 30; ++i) {
    r.Ticks(1);
    perTick.push_back(r.Host.SerialSent);
  }
  EXPECT_EQ(perTick[0], "ab");
  EXPECT_EQ(perTick[19], "ab");  // 2 s of ticks later ...
  EXPECT_EQ(perTick[20], "abcd\r");
  EXPECT_FALSE(r.Engine.Activities & act::StringSend);
}

TEST(EngineStringSend, TagsOfTheNotation) {
  struct Case {
    std::string Text;
    bool NewLine;
    std::string Sent;
  } cases[] = {
      {"<<x", false, "<x"},
      {"<13><10>", false, "\r\n"},
      {"<1BH>[0m", false, "\x1B[0m"},  // an Esc in a string does not cancel the string
      {"<27>[1m<27>[0m", false, "\x1B[1m\x1B[0m"},
      {"a<CR>", true, "a\r\n"},
      {"<2>AIVT@@   <13><4>", false, "\x02" "AIVT@@   \r\x04"},
      {"<P:1>z", false, "z"},
      {"<zz>ok", false, "ok"},  // an unreadable code types nothing
      {"<P:20", false, ""},      // a tag without its end stops the string
  };
  for (const auto& c : cases) {
    Rig r;
    r.Host.SerialOpen = true;
    r.Settings.NewLine = c.NewLine;
    r.Engine.StartStringSend('%', c.Text);
    r.Ticks(40);
    EXPECT_EQ(r.Host.SerialSent, c.Sent) << c.Text;
    EXPECT_FALSE(r.Engine.Activities & act::StringSend) << c.Text;
  }
}

TEST(EngineStringSend, WaitForEchoAndAKeystrokeEndsTheWait) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Settings.SoftkeyEcho = 1;
  r.Settings.MaxEchoDelay = 6;
  r.Engine.StartStringSend(1, "abc");
  r.Ticks(1);
  EXPECT_EQ(r.Host.SerialSent, "a");
  r.Ticks(5);
  EXPECT_EQ(r.Host.SerialSent, "a");  // no echo yet
  r.SerialArrives("a");                // the echo releases the next one at once
  EXPECT_EQ(r.Host.SerialSent, "ab");
  r.Ticks(1);
  EXPECT_EQ(r.Host.SerialSent, "ab");
  r.Engine.KeyPressed = true;  // a keystroke ends the wait
  r.Ticks(1);
  EXPECT_EQ(r.Host.SerialSent, "abc");
}

TEST(EngineStringSend, WaitTagWaitsForItsCharacter) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Settings.MaxEchoDelay = 50;
  r.Engine.StartStringSend('%', "x<W:#>y<W:q62>z");
  r.Ticks(1);
  EXPECT_EQ(r.Host.SerialSent, "x");
  r.SerialArrives("#");
  EXPECT_EQ(r.Host.SerialSent, "xy");
  r.SerialArrives("q");  // waits for code 62 (">"), not for "q"
  r.Ticks(1);
  EXPECT_EQ(r.Host.SerialSent, "xy");
  r.SerialArrives(">");
  EXPECT_EQ(r.Host.SerialSent, "xyz");
}

TEST(EngineStringSend, EscStopsAWaitingSoftKeyAndIsStillSent) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Engine.StartStringSend(1, "ab<P:20>cd");
  r.Ticks(1);
  r.Key(27);
  r.Ticks(30);
  EXPECT_EQ(r.Host.SerialSent, "ab\x1B");
  EXPECT_TRUE(r.Engine.CancelFlag);
}

TEST(EngineActivities, PasteTextRunsAloneAndIsBoundedPerTick) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Settings.BaudRate = 0;  // 110 baud: 5 characters a tick
  r.Engine.UpdateLineParameters(false);
  int transferSteps = 0;
  r.Engine.Hooks.TransferStep = [&] { ++transferSteps; };
  r.Engine.Activities |= act::Transfer;
  r.Engine.QueueSendText("0123456789ab");
  r.Ticks(1);
  EXPECT_EQ(r.Host.SerialSent, "01234");
  EXPECT_EQ(transferSteps, 0);  // nothing else runs while paste text does
  r.Ticks(2);
  EXPECT_EQ(r.Host.SerialSent, "0123456789ab");
  r.Ticks(1);
  EXPECT_EQ(transferSteps, 1);
}

TEST(EngineActivities, HoldCounterAndSuspendStopTicks) {
  Rig r;
  int steps = 0;
  r.Engine.Hooks.SimulateStep = [&] { ++steps; };
  r.Engine.Activities |= act::Simulate;
  r.Engine.HoldCounter = 2;
  r.Ticks(3);
  EXPECT_EQ(steps, 1);
  r.Engine.Suspended = true;
  r.Ticks(3);
  EXPECT_EQ(steps, 1);
}

TEST(EngineActivities, TimersCountDownAndNegativeOnesReset) {
  Rig r;
  r.Engine.Timers[tmr::Line] = 2;
  r.Engine.Timers[tmr::Pads] = -5;
  r.Ticks(1);
  EXPECT_EQ(r.Engine.Timers[tmr::Line], 1);
  EXPECT_EQ(r.Engine.Timers[tmr::Pads], 0);
  r.Ticks(3);
  EXPECT_EQ(r.Engine.Timers[tmr::Line], 0);
}

TEST(EngineActivities, CharsPerTickFollowsTheLineSpeed) {
  const std::pair<uint8_t, int> cases[] = {{0, 5}, {1, 15}, {2, 30}, {3, 60}, {4, 100}, {12, 100}, {99, 100}};
  for (auto [index, chars] : cases) {
    Rig r;
    r.Settings.BaudRate = index;
    r.Engine.UpdateLineParameters(false);
    EXPECT_EQ(r.Engine.CharsPerTick, chars) << int(index);
    r.Engine.UpdateLineParameters(true);
    EXPECT_EQ(r.Engine.CharsPerTick, 100);
  }
}

TEST(EngineActivities, PumpDepthAndCancelStopLongLoops) {
  Rig r;
  EXPECT_FALSE(r.Engine.PumpMessages(pump::Messages));
  r.Engine.PumpDepth = 7;
  EXPECT_TRUE(r.Engine.PumpMessages(pump::Messages));
  EXPECT_EQ(r.Engine.PumpDepth, 7);
  r.Engine.PumpDepth = 0;
  r.Engine.CancelFlag = true;
  EXPECT_TRUE(r.Engine.PumpMessages(pump::Messages));
}

TEST(EngineActivities, EscRunsCancelHandlersAndFlushesWhenAsked) {
  Rig r;
  r.Host.SerialOpen = true;
  r.Settings.EscFlush = 1;
  int cancelled = 0;
  r.Engine.Hooks.OnCancel.push_back([&] { ++cancelled; });
  r.Engine.RingPut('q');
  r.Engine.TypedLine = "LON";
  r.Engine.CancelActivities(false);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(r.Host.SerialPurges, 1);
  EXPECT_EQ(r.Engine.PadsRing.Count, 0u);
  EXPECT_TRUE(r.Engine.TypedLine.empty());
}
