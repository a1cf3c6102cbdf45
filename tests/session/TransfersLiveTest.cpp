// Transfers in the assembled session, with a pty pair from socat as the
// serial line and the test as the switch at its other end: the paced send
// (line ends, Ctrl-Z, the waits for an echo, a prompt character, a time or a
// key), the receive (binary, ASCII ended by Ctrl-Z, the text as displayed,
// Cancel), the transfers the host starts, simulate against quvreplay, and
// playback of the background log.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "SerialSwitch.h"
#include "base/FileIo.h"
#include "session/HeadlessTerminal.h"
#include "support/TempDir.h"

using namespace quv;
using namespace quvtest;

namespace {

std::string AllByteValues(int times) {
  std::string s;
  for (int t = 0; t < times; ++t)
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>((i + t) & 255));
  return s;
}

bool Pending(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// No pacing at all, unless a case sets it.
void NoPacing(TSettingsRec& s) {
  s.CharDelay = 0;
  s.LineDelay = 0;
  s.EndOfLine = 2;
  s.EOFCtrlZ = 0;
}

bool SendEnded(SerialSwitch& sw) { return !sw.S().Engine.TransferActive; }

}  // namespace

TEST(SendLive, LineEndsAndCtrlZAreSentByTheSettings) {
  struct Case {
    const char* Name;
    std::string File;
    uint8_t EndOfLine;
    bool EofCtrlZ;
    std::string Sent;
  };
  const std::string xs(2065, 'x');
  const Case cases[] = {
      {"CR LF as CR", "A\r\nB\r\n", 0, false, "A\rB\r"},
      {"CR LF as LF", "A\r\nB", 1, false, "A\nB"},
      {"LF CR unchanged", "A\n\rB\n\r", 2, false, "A\n\rB\n\r"},
      {"LF as CR-LF", "A\nB\n", 3, false, "A\r\nB\r\n"},
      {"CR LF as LF-CR", "A\r\nB\r\n", 4, false, "A\n\rB\n\r"},
      {"blank lines stay", "A\r\n\r\nB\r\n", 0, false, "A\r\rB\r"},
      {"Ctrl-Z ends the file",
       "AB\x1a"
       "CD\r\n",
       2, false, "AB"},
      {"Ctrl-Z sent, one more at the end",
       "AB\x1a"
       "CD",
       2, true,
       "AB\x1a"
       "CD\x1a"},
      // The pair is split by the block boundary: still one line end.
      {"CR LF across the block", xs + "\r\ny", 3, false, xs + "\r\ny"},
      {"LF CR across the block", xs + "\n\ry\n\r", 0, false, xs + "\ry\r"},
  };
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = l.Home.file("send.txt");
    WriteWholeFile(file, c.File);
    TSettingsRec& s = sw.S().Settings;
    NoPacing(s);
    s.EndOfLine = c.EndOfLine;
    s.EOFCtrlZ = c.EofCtrlZ;
    sw.Got.clear();
    ASSERT_TRUE(sw.S().Commands.Run("send", {file}));
    EXPECT_TRUE(sw.S().Engine.TransferActive);
    EXPECT_TRUE(l.View.LastStatus.Gauge);
    EXPECT_EQ(l.View.LastStatus.GaugeMax, static_cast<int64_t>(c.File.size()));
    EXPECT_FALSE(sw.S().Commands.IsEnabled(*sw.S().Commands.Find("send")));
    ASSERT_TRUE(Until([&] { return SendEnded(sw); }, 20000));
    EXPECT_TRUE(sw.ReadUntil(c.Sent));
    RunLoop(150);
    sw.Poll();
    EXPECT_EQ(sw.Got, c.Sent);
    EXPECT_FALSE(l.View.LastStatus.Gauge);
    EXPECT_TRUE(sw.S().Commands.IsEnabled(*sw.S().Commands.Find("send")));
    EXPECT_EQ(sw.S().TransferFile.TransferState(), 0);
  }
  EXPECT_TRUE(l.View.Messages.empty());
}

TEST(SendLive, EachWaitHoldsTheNextBytesUntilItsAnswerCame) {
  // The switch answers after holding back for a while; meanwhile nothing
  // more may arrive. MaxEchoDelay is long, so only the answer releases.
  struct Case {
    const char* Name;
    uint8_t CharDelay, LineDelay, WaitChar;
    std::string File, Sent;
    std::function<bool(char)> Answers;  // the byte the switch answers
    std::function<std::string(char)> Answer;
    std::string Shown;  // the answers are shown, never stored
  };
  const Case cases[] = {
      {"paced by echo", 1, 0, 3, "ABCD", "ABCD", [](char) { return true; }, [](char c) { return std::string(1, c); },
       "ABCD"},
      {"wait for ETX", 0, 1, 3, "L1\r\nL2\r\nL3\r\n", "L1\rL2\rL3\r", [](char c) { return c == '\r'; },
       [](char) { return std::string("\r\nSW>\x03"); }, "SW>"},
      {"wait for the prompt character", 0, 1, '>', "P1\r\nP2\r\nP3\r\n", "P1\rP2\rP3\r",
       [](char c) { return c == '\r'; }, [](char) { return std::string("\r\nREADY >"); }, "READY >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SerialSwitch sw;
    ASSERT_TRUE(sw.Ok);
    LiveSession& l = *sw.L;
    TSettingsRec& s = sw.S().Settings;
    NoPacing(s);
    s.EndOfLine = 0;
    s.CharDelay = c.CharDelay;
    s.LineDelay = c.LineDelay;
    s.WaitChar = c.WaitChar;
    s.MaxEchoDelay = 100;  // 10 s: only the answer releases the wait
    const std::string file = l.Home.file("paced.txt");
    WriteWholeFile(file, c.File);
    constexpr int kHoldMs = 300;
    std::string got;
    int early = 0, answers = 0;
    std::atomic<bool> stop{false};
    std::thread peer([&] {
      while (!stop && got.size() < c.Sent.size()) {
        pollfd p{sw.Fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char ch = 0;
        if (::read(sw.Fd, &ch, 1) != 1) continue;
        got.push_back(ch);
        if (!c.Answers(ch)) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        if (Pending(sw.Fd)) ++early;
        const std::string a = c.Answer(ch);
        WriteAll(sw.Fd, a.data(), a.size());
        ++answers;
      }
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sw.S().Commands.Run("send", {file}));
    const bool ended = Until([&] { return SendEnded(sw); }, 30000);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RunLoop(200);
    stop = true;
    peer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(got, c.Sent);
    EXPECT_EQ(early, 0) << "bytes came before the answer";
    // Every answer but the last held the send back.
    EXPECT_GE(secs, (answers - 1) * kHoldMs / 1000.0 * 0.8);
    // The last answer may come after the send ended.
    EXPECT_TRUE(Until([&] { return l.Shows(c.Shown); }, 5000));
    EXPECT_EQ(ReadWholeFile(file), c.File);
  }
}

TEST(SendLive, WaitForTimeAndForAKeystroke) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  TSettingsRec& s = sw.S().Settings;
  NoPacing(s);
  s.EndOfLine = 0;
  const std::string file = l.Home.file("lines.txt");
  WriteWholeFile(file, "T1\r\nT2\r\nT3\r\n");
  // Wait For x/10 Seconds: 4 ticks after each line.
  s.LineDelay = 2;
  s.WaitAfterLine = 4;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sw.S().Commands.Run("send", {file}));
  ASSERT_TRUE(Until([&] { return SendEnded(sw); }, 20000));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(sw.ReadUntil("T1\rT2\rT3\r"));
  EXPECT_GE(secs, 2 * 0.4 * 0.8);

  // Wait For A Keystroke: each line end waits for a key, which is not sent.
  s.LineDelay = 3;
  sw.Got.clear();
  ASSERT_TRUE(sw.S().Commands.Run("send", {file}));
  for (const char* expected : {"T1", "T1\rT2", "T1\rT2\rT3"}) {
    EXPECT_TRUE(sw.ReadUntil(expected));
    RunLoop(500);
    sw.Poll();
    EXPECT_EQ(sw.Got, expected);
    sw.S().KeyDown(false, false, -1);
    TKeyEvent k;
    k.Code = 'x';
    sw.S().Key(k);
    sw.S().KeyUp(0);
  }
  ASSERT_TRUE(Until([&] { return SendEnded(sw); }));
  RunLoop(200);
  sw.Poll();
  EXPECT_EQ(sw.Got, "T1\rT2\rT3\r");
}

TEST(SendLive, EscAndCancelStopTheSend) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  TSettingsRec& s = sw.S().Settings;
  NoPacing(s);
  s.LineDelay = 2;
  s.WaitAfterLine = 50;
  const std::string file = l.Home.file("long.txt");
  WriteWholeFile(file, "ONE\r\nTWO\r\n");
  for (const char* how : {"esc", "cancel"}) {
    SCOPED_TRACE(how);
    sw.Got.clear();
    ASSERT_TRUE(sw.S().Commands.Run("send", {file}));
    EXPECT_TRUE(sw.ReadUntil("ONE\r\n"));
    if (std::string(how) == "esc")
      l.Type("\x1b");
    else
      ASSERT_TRUE(sw.S().Commands.Run("cancel"));
    EXPECT_FALSE(sw.S().Engine.TransferActive);
    EXPECT_FALSE(l.View.LastStatus.Gauge);
    EXPECT_EQ(sw.S().TransferFile.TransferState(), 0);
    RunLoop(300);
    sw.Poll();
    EXPECT_EQ(sw.Got.find("TWO"), std::string::npos) << sw.Got;
  }
}

TEST(ReceiveLive, BinaryKeepsEveryByteValueUntilCancel) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  const std::string file = l.Home.file("binary.dat");
  const std::string data = AllByteValues(20);  // Ctrl-Z among them, more than two blocks
  ASSERT_TRUE(sw.S().Commands.Run("receive", {file, "--binary"}));
  EXPECT_TRUE(sw.S().Engine.TransferActive);
  EXPECT_FALSE(sw.S().Commands.IsEnabled(*sw.S().Commands.Find("receive-ascii")));
  sw.Send(data);
  ASSERT_TRUE(Until([&] { return sw.S().Transfers->Count() >= data.size(); }, 15000)) << sw.S().Transfers->Count();
  // Ctrl-Z does not end a binary receive.
  EXPECT_TRUE(sw.S().Engine.TransferActive);
  // Keys stay live during a receive.
  l.Type("k");
  EXPECT_TRUE(sw.ReadUntil("k"));
  ASSERT_TRUE(sw.S().Commands.Run("cancel"));
  EXPECT_FALSE(sw.S().Engine.TransferActive);
  EXPECT_EQ(ReadWholeFile(file), data);
  const std::string sent = l.Home.file("sent.dat");
  WriteWholeFile(sent, data);
  EXPECT_EQ(RunProgram({"cmp", sent, file}).Code, 0);
  EXPECT_TRUE(sw.S().Commands.IsEnabled(*sw.S().Commands.Find("receive-ascii")));
}

TEST(ReceiveLive, CancelInTheMiddleKeepsWhatArrived) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  const std::string file = l.Home.file("part.txt");
  std::string data;
  for (int i = 0; data.size() < 3000; ++i) data += "record " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(sw.S().Commands.Run("receive-binary", {file}));
  sw.Send(data);
  ASSERT_TRUE(Until([&] { return sw.S().Transfers->Count() >= data.size(); }, 15000));
  ASSERT_TRUE(sw.S().Commands.Run("cancel-transfer"));
  EXPECT_EQ(ReadWholeFile(file), data);
  // Later bytes are shown only.
  sw.Send("later\r\n");
  ASSERT_TRUE(Until([&] { return l.Shows("later"); }));
  EXPECT_EQ(ReadWholeFile(file), data);
}

TEST(ReceiveLive, AsciiEndsAtCtrlZAndCanKeepTheTextAsDisplayed) {
  struct Case {
    const char* Name;
    bool CtrlZEnd, TextOnly;
    std::string Sent, Stored;
    bool Ends;
  };
  const Case cases[] = {
      {"Ctrl-Z ends", true, false,
       "abc\x1b[1mdef\r\n\x1a"
       "after\r\n",
       "abc\x1b[1mdef\r\n", true},
      {"as displayed", true, true,
       "AB\x1b[1mCD\x07\tE\r\n\x1b[0m\x1a"
       "after\r\n",
       "ABCD\tE\r\n", true},
      {"Ctrl-Z kept without the option", false, false, "x\x1ay\r\n", "x\x1ay\r\n", false},
      {"control bytes left out", false, true, "p\x1aq\x1b[2Kr\r\n", "pqr\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SerialSwitch sw;
    ASSERT_TRUE(sw.Ok);
    LiveSession& l = *sw.L;
    sw.S().Settings.CtrlZEnd = c.CtrlZEnd;
    sw.S().Settings.SuppressCtrlChar = c.TextOnly;
    const std::string file = l.Home.file("ascii.txt");
    ASSERT_TRUE(sw.S().Commands.Run("receive", {file}));
    sw.Send(c.Sent);
    if (c.Ends) {
      ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive; }));
      ASSERT_TRUE(Until([&] { return l.Shows("after"); }));
    } else {
      ASSERT_TRUE(Until([&] { return sw.S().Transfers->Count() >= c.Stored.size(); }));
      RunLoop(200);
      EXPECT_TRUE(sw.S().Engine.TransferActive);
      ASSERT_TRUE(sw.S().Commands.Run("cancel"));
    }
    EXPECT_EQ(ReadWholeFile(file), c.Stored);
    EXPECT_TRUE(sw.S().Commands.IsEnabled(*sw.S().Commands.Find("receive")));
  }
}

TEST(HostTransferLive, TheHostSendsAndAsksForFilesInTheTransferFolder) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  sw.S().Terminal.Transfer.Folder = l.Home.path();
  // The host sends a file of type 0: every byte until its Ctrl-Z.
  const std::string raw = std::string("line one\r\nbytes \x01\x02\xfe\r\n", 20);
  sw.Send("\x1b[>fhost.dat\r\x1b[>0r");
  ASSERT_TRUE(sw.ReadUntil("Y"));
  EXPECT_TRUE(sw.S().Engine.TransferActive);
  sw.Send(raw + "\x1a" + "shown\r\n");
  ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive && l.Shows("shown"); }));
  EXPECT_EQ(ReadWholeFile(l.Home.file("host.dat")), raw);
  // Type 1: the text as displayed.
  sw.Got.clear();
  sw.Send("\x1b[>f../text.txt\r\x1b[>1r");
  ASSERT_TRUE(sw.ReadUntil("Y"));
  sw.Send("AB\x1b[1mCD\r\n\x1b[0m\x1a");
  ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive; }));
  EXPECT_EQ(ReadWholeFile(l.Home.file("text.txt")),
            "AB"
            "CD\r\n");
  // The host asks for a file: after the user's consent it is sent with the
  // pacing settings.
  TSettingsRec& s = sw.S().Settings;
  NoPacing(s);
  s.EndOfLine = 0;
  WriteWholeFile(l.Home.file("up.txt"), "UP1\r\nUP2\r\n");
  sw.Got.clear();
  sw.Send("\x1b[>fup.txt\r\x1b[>1s");
  ASSERT_TRUE(sw.ReadUntil("YUP1\rUP2\r"));
  ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive; }));
  EXPECT_EQ(sw.Got, "YUP1\rUP2\r");
  // While a transfer runs the host's request is refused.
  const std::string mine = l.Home.file("mine.txt");
  ASSERT_TRUE(sw.S().Commands.Run("receive", {mine}));
  sw.Got.clear();
  sw.Send("\x1b[>fother.dat\r\x1b[>0r");
  ASSERT_TRUE(sw.ReadUntil("N"));
  ASSERT_TRUE(sw.S().Commands.Run("cancel"));
  EXPECT_FALSE(FileExists(l.Home.file("other.dat")));
}

TEST(HostTransferLive, TheRequestAndTheFileInOneWriteGoWholeIntoTheFile) {
  // The host's request, the file and what follows it in one write: the
  // transfer takes the rest of the read it starts in, and the Ctrl-Z in
  // that read ends it. Over the serial line and a TCP session (a telnet
  // port: the user-defined port is one, and a 255 of the file comes doubled).
  std::string file;
  for (int i = 0; i < 3000; ++i) file.push_back(static_cast<char>(i % 251 == 26 ? 'z' : i % 251));
  file += std::string("\xff\xff end", 7);
  auto doubled = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\xff' ? std::string(2, c) : std::string(1, c);
    return out;
  };
  auto write = [&](bool telnet) {
    return "\x1b[>fNEW1.TXT\r\x1b[>0r" + (telnet ? doubled(file) : file) +
           "\x1a"
           "\x1b[>fNEW2.TXT\r\x1b[>1rAB\x1b[1mCD\r\n\x1b[0m\x1a"
           "shown after\r\n";
  };
  for (const bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial" : "tcp");
    std::unique_ptr<SerialSwitch> sw;
    std::unique_ptr<LiveSession> own;
    Peer peer;
    if (serial) {
      sw = std::make_unique<SerialSwitch>();
      ASSERT_TRUE(sw->Ok);
    } else {
      own = std::make_unique<LiveSession>();
      own->NetworkTo(peer.Listen());
      own->S().ConnectNetwork();
      ASSERT_TRUE(peer.Accept());
      ASSERT_TRUE(Until([&] { return own->S().Network.NetworkConnected(); }));
    }
    LiveSession& l = serial ? *sw->L : *own;
    const std::string folder = l.Home.file("transfers/");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    l.S().Terminal.Transfer.Folder = folder;
    if (serial)
      sw->Send(write(false));
    else
      peer.Send(QByteArray::fromStdString(write(true)));
    ASSERT_TRUE(Until([&] { return l.Shows("shown after"); })) << l.Text();
    EXPECT_FALSE(l.S().Engine.TransferActive);
    EXPECT_EQ(ReadWholeFile(folder + "NEW1.TXT"), file);
    EXPECT_EQ(ReadWholeFile(folder + "NEW2.TXT"), "ABCD\r\n");
    EXPECT_TRUE(l.View.Messages.empty());
    if (serial) {
      ASSERT_TRUE(sw->ReadUntil("YY"));
    } else {
      EXPECT_TRUE(peer.WaitFor("YY"));
    }
  }
}

// The host names a file of the program itself: whatever the spelling or
// the way to it, the request is refused with N and a line on the screen,
// and the file is neither sent nor changed.
TEST(HostTransferLive, TheProgramsOwnFilesAreNeverSentNorOverwritten) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  sw.S().Terminal.Transfer.Folder = l.Home.path();
  NoPacing(sw.S().Settings);
  const std::string own[] = {"QuvWin32.qse", "QuvWin.INI", "QUVWIN.BGL", "quvwin.esl",
                             "debu_quv.log", "QUVWIN.TEL", "QuvWin.@#@", "session.log"};
  for (const std::string& name : own) WriteWholeFile(l.Home.file(name), "own " + name);
  ASSERT_EQ(::symlink(l.Home.file("QuvWin32.qse").c_str(), l.Home.file("settings.lnk").c_str()), 0);
  // A log in use.
  sw.S().Settings.LogFileName.assign(l.Home.file("session.log"));
  ASSERT_TRUE(sw.S().LogOn());
  // A file outside the program directory, reached through a link in it.
  TempDir outside;
  WriteWholeFile(outside.file("far.txt"), "far");
  ASSERT_EQ(::symlink(outside.file("far.txt").c_str(), l.Home.file("far.lnk").c_str()), 0);
  struct Case {
    std::string Name;
    std::string Line;
  };
  const std::string ownLine = " is a file of the program itself]";
  const Case cases[] = {
      {"QuvWin32.qse", "QuvWin32.qse" + ownLine}, {"quvwin32.QSE", "quvwin32.QSE" + ownLine},
      {"settings.lnk", "settings.lnk" + ownLine}, {"../x/QuvWin32.qse", "QuvWin32.qse" + ownLine},
      {"QUVWIN.INI", "QUVWIN.INI" + ownLine},     {"quvwin.bgl", "quvwin.bgl" + ownLine},
      {"QUVWIN.ESL", "QUVWIN.ESL" + ownLine},     {"DEBU_QUV.LOG", "DEBU_QUV.LOG" + ownLine},
      {"quvwin.tel", "quvwin.tel" + ownLine},     {"quvwin.@#@", "quvwin.@#@" + ownLine},
      {"Session.Log", "Session.Log" + ownLine},   {"far.lnk", "far.lnk is not in the program directory]"},
  };
  const std::pair<const char*, const char*> requests[] = {{"send", "\x1b[>1s"}, {"overwrite", "\x1b[>0;0;0;0;1r"}};
  for (const Case& c : cases) {
    for (const auto& [how, request] : requests) {
      SCOPED_TRACE(c.Name + " " + how);
      sw.Got.clear();
      sw.Send("\x1b[>f" + c.Name + "\r" + request);
      ASSERT_TRUE(sw.ReadUntil("N"));
      RunLoop(100);
      sw.Poll();
      EXPECT_EQ(sw.Got, "N");
      EXPECT_FALSE(sw.S().Engine.TransferActive);
      EXPECT_TRUE(l.Shows("[*** Host transfer refused: " + c.Line)) << l.Text();
    }
  }
  sw.S().LogOff();
  for (const std::string& name : own)
    EXPECT_EQ(ReadWholeFile(l.Home.file(name)).substr(0, 4 + name.size()), "own " + name);
  EXPECT_EQ(ReadWholeFile(outside.file("far.txt")), "far");
  // Nothing new appeared under the other spellings.
  EXPECT_FALSE(FileExists(l.Home.file("quvwin32.QSE")));
  EXPECT_FALSE(FileExists(l.Home.file("QUVWIN.INI")));
  // Other files of the folder are still the host's to ask for.
  WriteWholeFile(l.Home.file("plain.txt"), "PLAIN");
  sw.Got.clear();
  sw.Send("\x1b[>fplain.txt\r\x1b[>1s");
  ASSERT_TRUE(sw.ReadUntil("YPLAIN"));
  ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive; }));
}

// A file the host sends (type 0) into an existing name: the host's rule
// says overwrite (after the user agreed) or take a new name; left open, the
// user is asked and OK takes a new name. Type 1 asks as the user's own
// receive, where OK appends.
TEST(HostTransferLive, AnExistingFileIsOverwrittenOrKeptUnderANewName) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  sw.S().Terminal.Transfer.Folder = l.Home.path();
  struct Case {
    const char* Name;
    const char* Request;
    const char* Written;  // the file the host's bytes went to
    std::string Content;  // what it holds afterwards
  };
  const Case cases[] = {
      {"rule 1 overwrites", "\x1b[>0;0;0;0;1r", "data.txt", "NEW"},
      {"rule 2 takes a new name", "\x1b[>0;0;0;0;2r", "data.tx0", "NEW"},
      {"the next new name", "\x1b[>0;0;0;0;2r", "data.tx1", "NEW"},
      {"asked: OK takes a new name", "\x1b[>0r", "data.tx2", "NEW"},
      {"type 1 asked: OK appends", "\x1b[>1r", "data.txt", "OLDNEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(l.Home.file("data.txt"), "OLD");
    sw.Got.clear();
    sw.Send(std::string("\x1b[>fdata.txt\r") + c.Request);
    ASSERT_TRUE(sw.ReadUntil("Y"));
    sw.Send("NEW\x1a");
    ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive; }));
    EXPECT_EQ(ReadWholeFile(l.Home.file(c.Written)), c.Content);
    if (std::string(c.Written) != "data.txt") {
      EXPECT_EQ(ReadWholeFile(l.Home.file("data.txt")), "OLD");
    }
  }
  // All ten new names taken: refused, and said so.
  for (char d = '0'; d <= '9'; ++d) WriteWholeFile(l.Home.file(std::string("data.tx") + d), "taken");
  WriteWholeFile(l.Home.file("data.txt"), "OLD");
  sw.Got.clear();
  sw.Send("\x1b[>fdata.txt\r\x1b[>0;0;0;0;2r");
  ASSERT_TRUE(sw.ReadUntil("N"));
  EXPECT_FALSE(sw.S().Engine.TransferActive);
  ASSERT_FALSE(l.View.Messages.empty());
  EXPECT_EQ(l.View.Messages.back(), " Can't rename transfer file. Too many files with the same name.");
  EXPECT_EQ(ReadWholeFile(l.Home.file("data.txt")), "OLD");
}

// A send, receive or simulate that ends by a failure says so afterwards,
// until the next one starts.
TEST(TransferFailureLive, ADiskFullOrAReadErrorIsKeptAsTheLastFailure) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  NoPacing(sw.S().Settings);
  TFileTransfers& t = *sw.S().Transfers;
  // A receive into a full disk.
  ASSERT_TRUE(sw.S().Commands.Run("receive", {"/dev/full", "--binary"}));
  EXPECT_EQ(t.LastFailure(), "");
  sw.Send(std::string(3000, 'x'));
  ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive; }));
  EXPECT_EQ(t.LastFailure(), "Disk FULL ! The receive into /dev/full ended.");
  ASSERT_FALSE(l.View.Messages.empty());
  EXPECT_EQ(l.View.Messages.back(), "Disk FULL !");
  // The next one starts clean and ends well.
  const std::string text = l.Home.file("fine.txt");
  WriteWholeFile(text, "FINE");
  ASSERT_TRUE(sw.S().Commands.Run("send", {text}));
  EXPECT_EQ(t.LastFailure(), "");
  ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive; }));
  EXPECT_EQ(t.LastFailure(), "");
  // A file that cannot be read (a folder) ends the send and the simulate
  // with a line, not as a file that simply ended.
  for (const char* command : {"send", "simulate"}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(sw.S().Commands.Run(command, {l.Home.path()}));
    ASSERT_TRUE(Until([&] { return !sw.S().Engine.TransferActive && !t.SimulateActive(); }));
    EXPECT_NE(t.LastFailure().find("Error reading the "), std::string::npos) << t.LastFailure();
    EXPECT_TRUE(l.Shows("[*** " + t.LastFailure().substr(0, 40))) << l.Text();
  }
  // A cancelled receive is no failure.
  ASSERT_TRUE(sw.S().Commands.Run("receive", {l.Home.file("cancelled.txt")}));
  ASSERT_TRUE(sw.S().Commands.Run("cancel"));
  EXPECT_EQ(t.LastFailure(), "");
}

// The toolbar's pop-up commands speak with their own wording.
TEST(PopUpLive, TheSendPopUpRefusesDuringPlaybackInItsOwnWords) {
  LiveSession l;
  l.S().Bgl.Path = l.Home.file("QUVWIN.BGL");
  std::string capture;
  for (int i = 0; i < 400; ++i) capture += "captured line " + std::to_string(i) + "\r\n";
  WriteWholeFile(l.S().Bgl.Path, capture);
  ASSERT_TRUE(l.S().Commands.Run("playback-popup"));
  ASSERT_TRUE(l.S().Transfers->PlaybackActive());
  const std::string file = l.Home.file("send.txt");
  WriteWholeFile(file, "x");
  EXPECT_FALSE(l.S().Commands.Run("send-popup", {file}));
  ASSERT_FALSE(l.View.Messages.empty());
  EXPECT_EQ(l.View.Messages.back(),
            "Playback is already active\rPlayback and Sending can't be active at the same time");
  EXPECT_FALSE(l.S().Commands.Run("send-ascii", {file}));
  EXPECT_EQ(l.View.Messages.back(),
            "Playback is already active\rPlayBack and sending can't be active at the same time");
  ASSERT_TRUE(l.S().Commands.Run("cancel"));
}

TEST(SimulateLive, LeavesTheScreenQuvreplayShows) {
  // Captures that begin by clearing the screen; the longer ones take many
  // ticks and split sequences between ticks.
  std::string many = "\x1b[2J\x1b[H";
  for (int i = 0; i < 120; ++i)
    many += "\x1b[" + std::to_string(31 + i % 7) + "mline " + std::to_string(i) + "\x1b[0m\tend\r\n";
  std::string region = "\x1b[2J\x1b[H\x1b[3;10r\x1b[3;1H";
  for (int i = 0; i < 30; ++i) region += "scrolled " + std::to_string(i) + "\r\n";
  region += "\x1b[r\x1b[20;5HBelow";
  const std::vector<std::pair<const char*, std::string>> captures = {
      {"text and attributes",
       "\x1b[2J\x1b[HHello\r\n\x1b[1;31mRed\x1b[0m line\r\n\x1b[5;10HAt 5,10\x1b[12;1H" + std::string(100, 'w')},
      {"erase and tabs",
       "\x1b[2J\x1b[Hcol1\tcol2\tcol3\r\nABCDEFGHIJ\x1b[5D\x1b[K\r\n\x1b[1;3H\x1b[1K\x1b[4;1Hx\x1b[J"},
      {"scrolling region", region},
      {"many lines", many},
  };
  for (const auto& [name, capture] : captures) {
    SCOPED_TRACE(name);
    LiveSession l;
    const std::string file = l.Home.file("capture.log");
    WriteWholeFile(file, capture);
    ASSERT_TRUE(l.S().Commands.Run("simulate", {file}));
    EXPECT_TRUE(l.View.LastStatus.Gauge);
    ASSERT_TRUE(Until([&] { return !l.S().Transfers->SimulateActive(); }, 30000));
    EXPECT_FALSE(l.View.LastStatus.Gauge);
    const std::string out = l.Home.file("replay.out");
    const int rc =
        std::system((std::string(QUV_BIN_DIR) + "/quvreplay --screen '" + file + "' >'" + out + "'").c_str());
    ASSERT_EQ(rc, 0);
    std::string expected;
    for (const std::string& row : ScreenRowsText(l.S())) expected += row + "\n";
    EXPECT_EQ(ReadWholeFile(out), expected);
  }
}

TEST(SimulateLive, AnEmptyFileEndsAtTheFirstTickAndAMissingOneIsReported) {
  LiveSession l;
  const std::string empty = l.Home.file("empty.log");
  WriteWholeFile(empty, "");
  ASSERT_TRUE(l.S().Commands.Run("simulate", {empty}));
  ASSERT_TRUE(Until([&] { return !l.S().Transfers->SimulateActive(); }, 2000));
  EXPECT_TRUE(l.S().Commands.IsEnabled(*l.S().Commands.Find("send")));
  EXPECT_EQ(l.S().Settings.SimulateFileName.str(), empty);
  EXPECT_FALSE(l.S().Commands.Run("simulate", {l.Home.file("missing.log")}));
  ASSERT_EQ(l.View.Messages.size(), 1u);
  EXPECT_NE(l.View.Messages[0].find("Simulate File. Correct Filename in the Setup Menu."), std::string::npos);
}

TEST(PlaybackLive, ReplaysTheBackgroundLogThenCaptureGoesOnAtItsEnd) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  sw.S().Settings.BackgroundLogging = 1;
  l.Type("COL\r");
  ASSERT_TRUE(sw.ReadUntil("COL\r"));
  std::string capture;
  for (int i = 0; i < 200; ++i) capture += "captured line " + std::to_string(i) + "\r\n";
  sw.Send(capture);
  ASSERT_TRUE(Until([&] { return l.Shows("captured line 199"); }));
  const size_t before = l.Text().find("captured line 0");
  ASSERT_TRUE(sw.S().Commands.Run("playback"));
  EXPECT_TRUE(sw.S().Transfers->PlaybackActive());
  // What the line sends meanwhile is not shown.
  sw.Send("during playback\r\n");
  ASSERT_TRUE(Until([&] { return !sw.S().Transfers->PlaybackActive(); }, 20000));
  EXPECT_NE(l.Text().find("captured line 0", before + 1), std::string::npos);
  EXPECT_FALSE(l.Shows("during playback"));
  EXPECT_EQ(sw.S().Bgl.BglMode(), 2);
  sw.Send("after\r\n");
  ASSERT_TRUE(Until([&] { return l.Shows("after"); }));
  ASSERT_TRUE(Until([&] { return sw.S().Bgl.Buffered() >= 7; }));
  l.Type("\x1b");
  EXPECT_EQ(ReadWholeFile(l.Home.file("QUVWIN.BGL")), capture + "after\r\n");
  // Only on KESTAL.
  sw.S().Settings.Emulation = etVT100;
  EXPECT_FALSE(sw.S().Commands.Run("playback"));
  ASSERT_FALSE(l.View.Messages.empty());
  EXPECT_NE(l.View.Messages.back().find("Option only for Terminal Type = KESTAL"), std::string::npos);
}
