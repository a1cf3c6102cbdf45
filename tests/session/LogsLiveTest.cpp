// Logs and local commands in the assembled session, with a pty pair from
// socat as the serial line and the test as the switch at its other end:
// the log file, the background log restarted by COL, the line speed of BDR
// as stty sees it, the command file's methods, include files, the debug
// capture read back with Python's struct, a full disk.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <QFileInfo>

#include "LiveSession.h"
#include "serial/Async32.h"
#include "serial/SocatPair.h"
#include "settings/SettingsFile.h"

using namespace quv;
using namespace quvtest;

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The session on the terminal's end of a pty pair; the test holds the
// other end and plays the switch.
struct SerialSwitch {
  SocatPair Pair;
  std::unique_ptr<LiveSession> L;
  int Fd = -1;
  bool Ok = false;

  explicit SerialSwitch(uint8_t baudRate = 6) {
    if (!Pair.ok()) return;
    qputenv("QUVWIN32_COM1", QByteArray::fromStdString(Pair.a()));
    L = std::make_unique<LiveSession>();
    TSettingsRec& s = L->S().Settings;
    s.ComPort = 0;
    s.DataBits = 4;  // 8 bits: every byte value passes
    s.FlowControl = fcNone;
    s.BaudRate = baudRate;
    s.BackgroundLogging = 1;
    L->S().ConnectSerial();
    Fd = OpenPeer(Pair.b());
    Ok = L->S().SerialIsOpen() && Fd >= 0;
  }
  ~SerialSwitch() {
    if (Fd >= 0) ::close(Fd);
    L.reset();
    qunsetenv("QUVWIN32_COM1");
  }
  TSession& S() { return L->S(); }
  // The erase characters a taken line is answered with (Backspace Sends).
  std::string Erase(size_t n) { return std::string(n, S().Settings.BackSpaceSends == 1 ? '\x7f' : '\b'); }

  std::string Got;
  // What the terminal sent, collected until it ends with `tail` or ms pass.
  bool ReadUntil(const std::string& tail, int ms = 8000) {
    return Until(
        [&] {
          char buf[512];
          pollfd p{Fd, POLLIN, 0};
          while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(Fd, buf, sizeof buf);
            if (n <= 0) break;
            Got.append(buf, static_cast<size_t>(n));
          }
          return Got.size() >= tail.size() && Got.compare(Got.size() - tail.size(), tail.size(), tail) == 0;
        },
        ms);
  }
  // Collects for ms and returns all that came.
  std::string ReadFor(int ms) {
    ReadUntil(std::string(1, '\x7f') + "never", ms);
    std::string all = Got;
    Got.clear();
    return all;
  }
  void Send(const std::string& bytes) { WriteAll(Fd, bytes.data(), bytes.size()); }
};

}  // namespace

TEST(LocalCommandsLive, LonWithANameLogsWhatIsShownAndLoffEndsIt) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  // The open dialog is answered with the name it was given.
  l.View.FileChooser = [](TFileChoice, const std::string& title, const std::string& start) {
    return title == "Open Log File" ? std::optional<std::string>(start) : std::nullopt;
  };
  l.Type("lon session.log\r");
  // The line is erased on the host side; its CR is not sent.
  EXPECT_TRUE(sw.ReadUntil("lon session.log" + sw.Erase(15)));
  const std::string logName = l.Home.file("session.log");
  EXPECT_TRUE(sw.S().Log.LogOpen());
  EXPECT_EQ(sw.S().Settings.LogFileName.str(), logName);
  EXPECT_TRUE(l.View.LastStatus.Log);
  EXPECT_TRUE(sw.S().Commands.IsChecked(*sw.S().Commands.Find("log-on")));
  sw.Send("\r\nSWITCH> DIS-OK\r\n");
  ASSERT_TRUE(Until([&] { return l.Shows("SWITCH> DIS-OK"); }));
  l.Type("LOFF\r");
  EXPECT_TRUE(sw.ReadUntil("LOFF" + sw.Erase(4)));
  EXPECT_EQ(sw.Got.find('\r'), std::string::npos);
  EXPECT_FALSE(sw.S().Log.LogOpen());
  EXPECT_FALSE(l.View.LastStatus.Log);
  EXPECT_EQ(ReadWholeFile(logName), "\r\nSWITCH> DIS-OK\r\n");
  EXPECT_EQ(ModeOf(logName), 0600u);
  EXPECT_TRUE(l.View.Messages.empty());
}

TEST(LocalCommandsLive, ColRestartsTheBackgroundLogWithEveryByteReceivedAfterIt) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  const std::string bgl = l.Home.file("QUVWIN.BGL");
  l.Type("COL\r");
  ASSERT_TRUE(sw.ReadUntil("COL\r"));
  sw.Send("old output\r\n");
  ASSERT_TRUE(Until([&] { return sw.S().Bgl.BglActive() && l.Shows("old output"); }));
  // The second COL starts the file anew; the switch answers its CR with
  // every byte value.
  l.Type("COL\r");
  ASSERT_TRUE(sw.ReadUntil("COL\r"));
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  sw.Send(all);
  ASSERT_TRUE(Until([&] { return sw.S().Bgl.Buffered() >= 256; }, 10000)) << sw.S().Bgl.Buffered();
  // Esc closes the background log; what it buffered is written.
  l.Type("\x1b");
  EXPECT_EQ(sw.S().Bgl.BglMode(), 0);
  EXPECT_EQ(ReadWholeFile(bgl), all);
  EXPECT_EQ(ModeOf(bgl), 0600u);
}

TEST(LocalCommandsLive, BdrChangesTheLineRateWithOneCrAtEachRate) {
  struct Case {
    const char* Line;
    std::vector<std::string> RatesAtCr;  // the line rate as each CR arrives
    uint8_t BaudRate;
  };
  const Case cases[] = {
      {"BDR 2580", {"1200", "9600"}, 6},
      {"bdr 12C", {"1200", "300"}, 1},
      {"BDR 4800T", {"1200", "4800"}, 5},
      // 9600 is hexadecimal 38400: not a rate BDR knows; the line goes on.
      {"BDR 9600", {"1200"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    SerialSwitch sw(3);  // 1200 bit/s
    ASSERT_TRUE(sw.Ok);
    // The switch side: at each CR, the rate stty reads from the terminal's
    // end of the line.
    std::vector<std::string> rates;
    std::string got;
    std::atomic<bool> stop{false};
    std::atomic<size_t> seen{0};
    std::thread peer([&] {
      while (!stop && seen < c.RatesAtCr.size()) {
        pollfd p{sw.Fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char ch = 0;
        if (::read(sw.Fd, &ch, 1) != 1) continue;
        got.push_back(ch);
        if (ch == '\r') {
          const RunResult r = RunProgram({"stty", "-F", sw.Pair.a(), "speed"});
          rates.push_back(r.Out.substr(0, r.Out.find('\n')));
          ++seen;
        }
      }
    });
    sw.L->Type(std::string(c.Line) + "\r");
    Until([&] { return seen >= c.RatesAtCr.size(); }, 10000);
    RunLoop(300);
    stop = true;
    peer.join();
    EXPECT_EQ(rates, c.RatesAtCr);
    EXPECT_EQ(got, std::string(c.Line) + std::string(c.RatesAtCr.size(), '\r'));
    EXPECT_EQ(sw.S().Settings.BaudRate, c.BaudRate);
  }
}

TEST(LocalCommandsLive, CommandFileMethodsAnswerLocallyAndSendOnlyErasesAndCr) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  const std::string dir = l.Home.path();
  WriteWholeFile(dir + "data.dat", "ALPHA 0001\r\nBETA  0016\r\nGAMMA 0010\r\nSKIPME    \r\n");
  WriteWholeFile(dir + "notes.txt", "first line\r\nsecond LINE x\r\nthird\r\n");
  WriteWholeFile(dir + "blocks.txt", "AAA 1\r\n a1\r\nEND\r\nBBB 2\r\n b2\r\n  END  \r\n b3\r\n");
  WriteWholeFile(dir + "switch.fil",
                 "S0,data.dat,0,12,> ,SKIPME\r\n"
                 "D1,data.dat,1,12,= \r\n"
                 "N2,data.dat,2,0CH,# ,SKIPME\r\n"
                 "T3,notes.txt,3,1,* \r\n"
                 "B4,blocks.txt,4,1,END\r\n"
                 "MISS,nothing.dat,0,5\r\n");
  sw.S().Settings.BackSpaceSends = 0;  // BS here; the other tests erase with DEL
  ASSERT_TRUE(sw.S().Commands.Run("command-file-load", {dir + "switch.fil"}));
  ASSERT_EQ(sw.S().Local->Entries.size(), 6u);
  struct Case {
    std::string Typed;
    std::vector<std::string> Shown, NotShown;
    bool Cr;
  };
  const Case cases[] = {
      {"S0 beta", {"> BETA  0016"}, {"> ALPHA 0001", "> GAMMA 0010"}, true},
      {"S0", {"> ALPHA 0001", "> BETA  0016", "> GAMMA 0010"}, {"> SKIPME"}, true},
      // A number argument: hexadecimal 10 is 16, whose decimal text is in BETA.
      {"S0 10", {"> BETA  0016", "> GAMMA 0010"}, {"> ALPHA 0001"}, true},
      {"D1 2", {"= GAMMA 0010"}, {"= ALPHA 0001"}, true},
      {"D1 1T", {"= BETA  0016"}, {}, true},
      // Not a number: a beep, no CR.
      {"D1 ZZ", {}, {"= ZZ"}, false},
      // Beyond the end: nothing, no CR.
      {"D1 9", {}, {}, false},
      {"N2 GAMMA", {"00002 -> # GAMMA 0010"}, {"00000 -> # ALPHA 0001"}, true},
      {"N2 1", {"# BETA  0016"}, {}, true},
      {"T3 LINE", {"* second LINE x"}, {"* first line", "* third"}, true},
      {"B4 BBB", {"BBB 2", " b2"}, {"AAA 1", " a1", " b3"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    const std::string before = l.Text();
    const int beepsBefore = l.View.Beeps;
    l.Type(c.Typed + "\r");
    const std::string expect = c.Typed + sw.Erase(c.Typed.size()) + (c.Cr ? "\r" : "");
    EXPECT_TRUE(sw.ReadUntil(expect)) << sw.Got;
    const std::string sent = sw.ReadFor(200);
    EXPECT_EQ(sent, expect);
    const std::string after = l.Text();
    for (const std::string& s : c.Shown) EXPECT_EQ(Occurrences(after, s), Occurrences(before, s) + 1) << s;
    for (const std::string& s : c.NotShown) EXPECT_EQ(Occurrences(after, s), Occurrences(before, s)) << s;
    EXPECT_EQ(l.View.Beeps, beepsBefore + (c.Typed == "D1 ZZ" ? 1 : 0));
  }
  EXPECT_TRUE(l.View.Messages.empty());
  // A missing data file: the error names it with the hint; only the line is erased.
  l.Type("MISS 1\r");
  EXPECT_TRUE(sw.ReadUntil("MISS 1" + sw.Erase(6)));
  ASSERT_EQ(l.View.Messages.size(), 1u);
  EXPECT_NE(l.View.Messages[0].find("nothing.dat\rCheck Command File for correct command"), std::string::npos);
  // A word typed from column 12 on without an argument goes to the switch.
  sw.Send("\r\nPROMPT >>> ");
  ASSERT_TRUE(Until([&] { return l.Shows("PROMPT >>>"); }));
  sw.Got.clear();
  sw.Send("S0");  // the switch echoes what is typed
  ASSERT_TRUE(Until([&] { return l.Shows("PROMPT >>> S0"); }));
  l.Type("S0\r");
  EXPECT_TRUE(sw.ReadUntil("S0\r"));
  EXPECT_EQ(sw.Got, "S0\r");
}

TEST(LocalCommandsLive, IncludeFilesAreSentAsTheyAreWrittenWithCrLineEnds) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  WriteWholeFile(l.Home.file("macro.mac"), "DIS-A <P:20>\r\nDIS-B\n\x1a");
  sw.S().Settings.EndOfLine = 0;  // sent with the pacing settings: line ends as CR
  l.Type("INC macro.mac\r");
  EXPECT_TRUE(sw.ReadUntil("DIS-A <P:20>\rDIS-B\r")) << sw.Got;
  EXPECT_EQ(sw.Got, "INC macro.mac" + sw.Erase(13) + "DIS-A <P:20>\rDIS-B\r");
  EXPECT_EQ(sw.S().TransferFile.TransferState(), 0);
  // A missing file asks with the include dialog; Cancel sends nothing more.
  std::string asked;
  l.View.FileChooser = [&](TFileChoice kind, const std::string& title, const std::string& start) {
    asked = title + "|" + (kind == TFileChoice::Open ? "open" : "save") + "|" + start;
    return std::nullopt;
  };
  sw.Got.clear();
  l.Type("BAT none.mac\r");
  EXPECT_TRUE(sw.ReadUntil("BAT none.mac" + sw.Erase(12)));
  EXPECT_EQ(asked, "Open Include File|open|" + l.Home.file("none.mac"));
  sw.Got.clear();
  EXPECT_EQ(sw.ReadFor(300), "");
}

TEST(LocalCommandsLive, DebugCaptureWritesItsLogReadBackWithStruct) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  ASSERT_TRUE(sw.S().Commands.Run("debug", {"on"}));
  EXPECT_TRUE(sw.S().DebugOn());
  EXPECT_TRUE(sw.S().Commands.IsChecked(*sw.S().Commands.Find("debug")));
  sw.Send("ABC");
  ASSERT_TRUE(Until([&] { return l.Shows("ABC"); }));
  l.Type("xy");
  ASSERT_TRUE(sw.ReadUntil("xy"));
  sw.Send(std::string("\x00\xff", 2));
  ASSERT_TRUE(Until([&] { return sw.S().Debug.CaptureCount() == 7; }));
  ASSERT_TRUE(sw.S().Commands.Run("debug", {"off"}));
  EXPECT_FALSE(sw.S().DebugOn());
  const std::string log = l.Home.file("debu_quv.log");
  EXPECT_EQ(ModeOf(log), 0600u);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(l.Home.file("quvwin.esl"))));
  const RunResult r = RunProgram({"python3", QUV_SOURCE_DIR "/tests/transfer/read_debug_log.py", log});
  ASSERT_EQ(r.Code, 0) << r.Out;
  EXPECT_EQ(r.Out,
            "size " + std::to_string(2 + 7 + 16384 + 2 * 65504) +
                "\ncount 7\ndata 4142437879" + "00ff" + "\nsent 3,4\nticks_ok 1\n");
}

TEST(LocalCommandsLive, ThePasswordAfterPadIsNotKeptInTheHistory) {
  LiveSession l;
  l.Type("PAD\r");
  EXPECT_EQ(l.S().Engine.PadsState, 1);
  l.Type("secret\r");
  EXPECT_EQ(l.S().Engine.PadsState, 2);
  bool padKept = false;
  for (const std::string& h : l.S().Engine.History) {
    EXPECT_EQ(h.find("secret"), std::string::npos);
    padKept = padKept || h == "PAD";
  }
  EXPECT_TRUE(padKept);
  // Esc disarms the login: the line shows on the screen again.
  l.Type("\x1b");
  EXPECT_EQ(l.S().Engine.PadsState, 0);
  EXPECT_FALSE(l.S().Engine.TransferActive);
}

TEST(LogsLive, AFullDiskInAScreenOperationSwitchesLoggingOffWithOneMessage) {
  LiveSession l;
  ASSERT_TRUE(l.S().Commands.Run("log-on", {"/dev/full"}));
  EXPECT_EQ(l.S().Settings.LogFileName.str(), "/dev/full");
  for (int i = 0; i < 100; ++i) l.S().ShowLine("a line of the session, number " + std::to_string(i));
  EXPECT_FALSE(l.S().Log.LogOpen());
  EXPECT_FALSE(l.View.LastStatus.Log);
  EXPECT_EQ(std::count(l.View.Messages.begin(), l.View.Messages.end(), std::string("Disk FULL !")), 1);
  EXPECT_EQ(l.View.Messages.size(), 1u);
  // Without a name the log command says where to give one.
  l.S().Settings.LogFileName.assign("");
  EXPECT_FALSE(l.S().Commands.Run("log-on"));
  EXPECT_EQ(l.View.Messages.back(), "No LogFile Name specified\rCorrect in the Setup|Configure|Files");
}

TEST(LogsLive, TimeStampsAreKeptInTheProgramsOwnOptionsAndStampEachLine) {
  LiveSession l;
  ASSERT_TRUE(l.S().Commands.Run("log-time-stamps", {"on"}));
  EXPECT_TRUE(ReadProgramOption(l.Home.path(), kLogTimeStampsKey));
  // The recent-file list stays what it was around the option.
  UpdateRecentFiles(l.Home.path(), "first.qse");
  UpdateRecentFiles(l.Home.path(), "second.qse");
  EXPECT_EQ(ReadRecentFiles(l.Home.path()), (std::vector<std::string>{"second.qse", "first.qse"}));
  EXPECT_TRUE(ReadProgramOption(l.Home.path(), kLogTimeStampsKey));
  // A new session reads it.
  TempDir again;
  WriteWholeFile(again.file("QuvWin.INI"), ReadWholeFile(l.Home.file("QuvWin.INI")));
  {
    THeadlessHost host;
    TSessionParts parts;
    parts.ProgramDir = again.path();
    TSession s(host, host, std::move(parts));
    EXPECT_TRUE(s.LogTimeStamps());
  }
  const std::string name = l.Home.file("stamped.log");
  ASSERT_TRUE(l.S().Commands.Run("log-on", {name}));
  l.S().ShowLine("first");
  l.S().ShowLine("second");
  ASSERT_TRUE(l.S().Commands.Run("log-off"));
  const std::string text = ReadWholeFile(name);
  ASSERT_EQ(text.size(), 2 * 15 + std::string("first\r\nsecond\r\n").size()) << text;
  EXPECT_EQ(text[0], '[');
  EXPECT_EQ(text.substr(13, 10), "] first\r\n[");
  EXPECT_EQ(text.substr(35), "] second\r\n");
  ASSERT_TRUE(l.S().Commands.Run("log-time-stamps", {"off"}));
  EXPECT_FALSE(ReadProgramOption(l.Home.path(), kLogTimeStampsKey));
}

TEST(LogsLive, LineEndSymbolsOfTheLineDrawingSetAreLoggedAndSavedAsTheHostsLetters) {
  LiveSession l;
  l.S().Settings.Emulation = etVT100;
  l.S().Terminal.Reset();
  const std::string name = l.Home.file("draw.log");
  ASSERT_TRUE(l.S().Commands.Run("log-on", {name}));
  const std::string host = "\x1b(0qdeh\x1b(Bx\r\n";
  l.S().Terminal.TerminalBlock(reinterpret_cast<const uint8_t*>(host.data()), host.size());
  // The screen keeps the drawn symbols, none of them a line end.
  const std::string row = l.S().Screen.GetLineText(l.S().Screen.ScreenLine(l.S().Terminal.State.CursorRow - 1));
  const std::string cells{'\xc4', static_cast<char>(lineend::CR), static_cast<char>(lineend::LF),
                          static_cast<char>(lineend::NL), 'x'};
  EXPECT_EQ(row.substr(0, 5), cells);
  ASSERT_TRUE(l.S().Commands.Run("log-off"));
  EXPECT_EQ(ReadWholeFile(name), "\xc4" "dehx\r\n");
  // The screen file holds the letters too: the line stays one line.
  const std::string saved = l.Home.file("screen.sbf");
  ASSERT_EQ(l.S().Screen.SaveToFile(saved), 0);
  EXPECT_NE(ReadWholeFile(saved).find("\xc4" "dehx\r\n"), std::string::npos);
}

TEST(LocalCommandsLive, TraceAndLogSwitchesTakeTheirLines) {
  struct Case {
    const char* Line;
    bool Mini, BglActive, Taken;
  };
  const Case cases[] = {
      {"MFTON", true, false, true},
      {"mftoff", false, false, true},
      {":COL", true, true, false},  // COL Turns MINI-trace on
      {"COL", false, true, false},
      {":RTB", true, true, false},
      // LOFF with more letters is not LOFF: without a command file it goes to the switch.
      {"LOFFX", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    LiveSession l;
    l.S().Settings.BackgroundLogging = 1;
    l.S().Settings.ColTurnsMiniTrace = 1;
    EXPECT_EQ(l.S().Local->LocalCommand(c.Line), c.Taken);
    EXPECT_EQ(l.S().MiniTraceOn(), c.Mini);
    EXPECT_EQ(l.View.LastStatus.Mini, c.Mini);
    EXPECT_EQ(l.S().Bgl.BglActive(), c.BglActive);
    // Taken lines are erased on the host side.
    EXPECT_EQ(l.S().Engine.PasteQueue, c.Taken ? std::string(strlen(c.Line), '\x7f') : std::string());
    // Esc closes the background log and switches MINI trace off.
    l.Type("\x1b");
    EXPECT_FALSE(l.S().Bgl.BglActive());
    EXPECT_FALSE(l.S().MiniTraceOn());
  }
}

TEST(LocalCommandsLive, TheHistoryWindowRecallsTypedLines) {
  LiveSession l;
  l.Type("DIS-ONE\r");
  l.Type("DIS-TWO\r");
  l.Type("DI");
  std::vector<std::string> offered;
  std::string preset;
  l.View.HistoryChooser = [&](const std::vector<std::string>& lines, const std::string& selected) {
    offered = lines;
    preset = selected;
    return std::optional<std::string>(selected);
  };
  auto press = [&](uint16_t code) {
    TKeyEvent k;
    k.IsVirtual = true;
    k.Code = code;
    l.S().Key(k);
  };
  // Up: the newest line is preset; the typed "DI" is erased on the host.
  press(vk::Up);
  EXPECT_EQ(preset, "DIS-TWO");
  EXPECT_EQ(offered, (std::vector<std::string>{"DIS-ONE", "DIS-TWO"}));
  EXPECT_TRUE(l.S().Engine.TypedLine.empty());
  EXPECT_EQ(l.S().Engine.PasteQueue, "\x7f\x7f" "DIS-TWO\r");
  // The recalled line goes as typed and reaches the history with its CR.
  ASSERT_TRUE(Until([&] { return l.S().Engine.PasteQueue.empty(); }));
  EXPECT_EQ(l.S().Engine.History[2], "DIS-TWO");
  // Left: the typed line itself is kept and preset.
  l.Type("DI");
  press(vk::Left);
  EXPECT_EQ(preset, "DI");
  EXPECT_EQ(offered, (std::vector<std::string>{"DIS-ONE", "DIS-TWO", "DIS-TWO", "DI"}));
  EXPECT_EQ(l.S().Engine.PasteQueue, "\x7f\x7f" "DI\r");
}
