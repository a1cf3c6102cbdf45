// The whole program driven through its control socket with quvctl: the
// program runs as a process under the offscreen platform, connected to the
// test's loopback host; quvctl runs as the user would run it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>

#include "ftplib/FtpPeer.h"
#include "serial/SocatPair.h"
#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/TempDir.h"
#include "app/RunningProgram.h"
#include "trace/TraceSetBuilder.h"

using namespace quv;
using quvtest::TempDir;
using quvtest::Result;
using quvtest::Running;
using quvtest::WaitFor;

namespace {

// A raw connection to the control socket.
int RawConnect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ReadAll(int fd, int ms) {
  std::string got;
  QElapsedTimer t;
  t.start();
  timeval tv{0, 100000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (t.elapsed() < ms) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

TEST(Automation, TypeScreenStatusDdeAndLinkReachTheRealProgram) {
  Running r;
  ASSERT_TRUE(r.Ready());

  // Typed text reaches the host as typed, with Enter as CR.
  Result typed = r.Ctl({"type", "--enter", "hello"});
  EXPECT_EQ(typed.Code, 0) << typed.Err;
  EXPECT_TRUE(r.HostGets("hello\r")) << r.FromTerminal.toStdString();

  // What the host sends is on the screen.
  r.Send("SWITCH READY\r\n");
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"screen"}).Out.find("SWITCH READY\n") != std::string::npos; }));
  const Result withCursor = r.Ctl({"screen", "--cursor"});
  EXPECT_NE(withCursor.Out.find("\ncursor 1 "), std::string::npos) << withCursor.Out;
  EXPECT_NE(r.Ctl({"screen", "--buffer"}).Out.find("Logged in at : "), std::string::npos);

  // A DDE conversation types in upper case.
  r.FromTerminal.clear();
  const Result dde = r.Ctl({"dde", "003abc"});
  EXPECT_EQ(dde.Code, 0) << dde.Err;
  EXPECT_TRUE(r.HostGets("ABC\r")) << r.FromTerminal.toStdString();

  // The link: the connection report, the three identity lines, then what
  // the host sends.
  QProcess link;
  link.setProcessEnvironment(r.Env());
  link.start(QStringLiteral(QUV_BIN_DIR "/quvctl"), {"link", "--lines", "5", "--seconds", "20"});
  ASSERT_TRUE(link.waitForStarted(5000));
  QByteArray linked;
  ASSERT_TRUE(WaitFor([&] {
    link.waitForReadyRead(20);
    linked += link.readAllStandardOutput();
    return linked.count('\n') >= 4;
  })) << linked.toStdString();
  r.Send("ANSWER 42\r\n");
  ASSERT_TRUE(link.waitForFinished(15000));
  linked += link.readAllStandardOutput();
  EXPECT_EQ(link.exitCode(), 0);
  EXPECT_EQ(linked.toStdString(),
            "001002Network\n"
            "000Product Name : QUV for Windows - 32 Bit Version\n"
            "000Version : 0.46\n"
            "000Last Modified : September 30, 1999.\n"
            "ANSWER 42\n");

  const Result status = r.Ctl({"status"});
  EXPECT_EQ(status.Code, 0);
  EXPECT_EQ(status.Out, "connection: network\nemulation: kestal\ncolumns: 80\nlines: " +
                            std::to_string(std::stoi(status.Out.substr(status.Out.find("lines: ") + 7))) +
                            "\nlog: off\nconv: off\nmini: off\ntransfer: none\npads: off\n");
}

TEST(Automation, CommandsRunAndTheirBoxesAnswered) {
  Running r;
  ASSERT_TRUE(r.Ready());
  const Result commands = r.Ctl({"commands"});
  EXPECT_EQ(commands.Code, 0);
  EXPECT_NE(commands.Out.find("disconnect-network\tenabled\t-\n"), std::string::npos) << commands.Out;
  EXPECT_NE(commands.Out.find("scroll-back\tenabled\toff\n"), std::string::npos);

  // Scroll-back on holds what the host sends; off shows it.
  EXPECT_EQ(r.Ctl({"run", "scroll-back", "on"}).Code, 0);
  r.Send("HELD LINE\r\n");
  QThread::msleep(300);
  EXPECT_EQ(r.Ctl({"screen"}).Out.find("HELD LINE"), std::string::npos);
  EXPECT_EQ(r.Ctl({"run", "scroll-back", "off"}).Code, 0);
  EXPECT_TRUE(WaitFor([&] { return r.Ctl({"screen"}).Out.find("HELD LINE") != std::string::npos; }));

  // A failing command: its error box on standard error, exit 1.
  const Result missing = r.Ctl({"run", "open-settings", r.Home.file("missing.qse").c_str()});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_NE(missing.Err.find("missing.qse"), std::string::npos) << missing.Err;

  // Settings saved under a name and the network closed.
  EXPECT_EQ(r.Ctl({"run", "save-settings", r.Home.file("switch2").c_str()}).Code, 0);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(r.Home.file("switch2.QSE"))));
  EXPECT_EQ(r.Ctl({"run", "disconnect-network"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("connection: none"), std::string::npos);

  // Quit with its question answered No keeps the program (and says so); Yes
  // ends it.
  EXPECT_EQ(r.Ctl({"run", "--no", "quit"}).Code, 1);
  QThread::msleep(300);
  EXPECT_EQ(r.Program.state(), QProcess::Running);
  EXPECT_EQ(r.Ctl({"run", "--yes", "quit"}).Code, 0);
  ASSERT_TRUE(r.Program.waitForFinished(15000));
  EXPECT_EQ(r.Program.exitCode(), 0);
  EXPECT_EQ(r.Ctl({"status"}).Code, 3);  // no running instance
}

TEST(Automation, BadInputIsRefusedAndTheProgramRunsOn) {
  Running r;
  ASSERT_TRUE(r.Ready());
  struct Case {
    QStringList Args;
    int Code;
  };
  const Case cases[] = {
      {{"frobnicate"}, 2}, {{"run", "no-such-command"}, 2}, {{"run"}, 2},
      {{"type"}, 2},       {{"key", "Hyper+Q"}, 2},         {{"link", "--lines", "x"}, 2},
  };
  for (const Case& c : cases) {
    const Result res = r.Ctl(c.Args);
    EXPECT_EQ(res.Code, c.Code) << c.Args.join(' ').toStdString();
    EXPECT_FALSE(res.Err.empty()) << c.Args.join(' ').toStdString();
  }
  const std::string path = r.SocketPath();
  ASSERT_FALSE(path.empty());
  // An over-long request line is answered with an error and the connection
  // closed.
  {
    const int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    const std::string huge(70000, 'x');
    ::send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
    const std::string answer = ReadAll(fd, 3000);
    ::close(fd);
    EXPECT_NE(answer.find("X\t2\n"), std::string::npos) << answer.substr(0, 200);
  }
  // A connection that closes in the middle of a line, and one that sends
  // bytes of every value.
  {
    const int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    ::send(fd, "stat", 4, MSG_NOSIGNAL);
    ::close(fd);
  }
  {
    const int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    std::string junk;
    for (int i = 0; i < 256; ++i) junk += static_cast<char>(i);
    junk += "\n";
    ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    EXPECT_NE(ReadAll(fd, 1000).find("X\t2\n"), std::string::npos);
    ::close(fd);
  }
  // Still there.
  const Result status = r.Ctl({"status"});
  EXPECT_EQ(status.Code, 0);
  EXPECT_NE(status.Out.find("connection: network"), std::string::npos);
}

TEST(Automation, AnotherUserCannotConnect) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Running r;
  ASSERT_TRUE(r.Ready());
  const std::string path = r.SocketPath();
  ASSERT_FALSE(path.empty());
  // A child process as the user "nobody".
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = RawConnect(path);
    ::_exit(fd < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user got a connection";
}

namespace {

// An 80-column line with texts placed at their 1-based columns.
std::string Columns(std::initializer_list<std::pair<size_t, std::string>> parts) {
  std::string line(80, ' ');
  for (const auto& [col, text] : parts) line.replace(col - 1, text.size(), text);
  return line;
}

}  // namespace

TEST(Automation, TraceConversionDecodesWhatTheHostSends) {
  // A trace file set: message 119 is a structure of two words.
  TempDir sets;
  quvtest::TTraceSetBuilder b;
  const int32_t word = b.Bin("WORD16", 16);
  const int32_t msg = b.Structure(
      "CALL_SETUP", {{.Name = "CALLED", .Mode = word, .Byte = 0}, {.Name = "CALLING", .Mode = word, .Byte = 2}});
  b.Message(119, msg);
  b.MessageName(119, "CALL_SETUP");
  b.Build().Write(sets.file("switch"), sets.file("vardo/"));
  Running r([&](TSettingsRec& s) {
    s.TraceFileName.assign(sets.file("switch"));
    s.VardoDirectory.assign(sets.file("vardo/"));
    // quvreplay reads the display options from the same file.
    s.DisplayMsgHeader = 1;
    s.DisplayMsgBuffer = 1;
  });
  ASSERT_TRUE(r.Ready());

  ASSERT_EQ(r.Ctl({"run", "msg-header", "on"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "msg-buffer", "on"}).Code, 0);
  const Result on = r.Ctl({"run", "trace", "on"});
  ASSERT_EQ(on.Code, 0) << on.Err;
  EXPECT_NE(r.Ctl({"status"}).Out.find("conv: on"), std::string::npos);
  EXPECT_NE(r.Ctl({"commands"}).Out.find("trace\tenabled\ton"), std::string::npos);

  // The monitor's header line and the message data (4 bytes).
  const std::string header = Columns({{1, "00119"},
                                      {14, "0123_4567"},
                                      {24, "0ABC_0001"},
                                      {34, "0410"},
                                      {39, "2800"},
                                      {44, "...."},
                                      {49, "....:...."},
                                      {59, "...."},
                                      {65, "SND"},
                                      {70, "12:34:56.78"}});
  r.Send(QByteArray::fromStdString(header + "\r\nDATA = 3412 7856\r\nswitch> "));
  ASSERT_TRUE(WaitFor([&] {
    return r.Ctl({"screen", "--buffer"}).Out.find("Message identity       = 00119") != std::string::npos;
  })) << r.Ctl({"screen"}).Out
      << r.Ctl({"status"}).Out;
  const std::string shown = r.Ctl({"screen", "--buffer"}).Out;
  EXPECT_NE(shown.find("Message source         = 0123_4567"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Message time           = 12:34:56.78"), std::string::npos) << shown;
  // The message data converted through its mode, not the dump line.
  const std::string decoded = "  CALLED = 3412\n  CALLING = 7856\n";
  EXPECT_NE(shown.find(decoded), std::string::npos) << shown;
  EXPECT_EQ(shown.find("DATA = 3412 7856"), std::string::npos) << shown;

  // quvreplay decodes the same dump to the same text with the same settings.
  quvtest::WriteWholeFile(sets.file("capture"), header + "\r\nDATA = 3412 7856\r\n");
  QProcess replay;
  replay.start(QStringLiteral(QUV_BIN_DIR "/quvreplay"),
               {"--settings", QString::fromStdString(r.Home.file("QuvWin32.qse")), "--trace", "--buffer",
                QString::fromStdString(sets.file("capture"))});
  ASSERT_TRUE(replay.waitForFinished(10000));
  EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
  const std::string replayed = replay.readAllStandardOutput().toStdString();
  const size_t from = shown.find("Message identity");
  ASSERT_NE(from, std::string::npos);
  const std::string block = shown.substr(from, shown.find(decoded) + decoded.size() - from);
  EXPECT_NE(replayed.find(block), std::string::npos) << replayed;
  // A prompt without a line end shows once the line is idle.
  EXPECT_TRUE(WaitFor([&] {
    return r.Ctl({"screen"}).Out.find("switch> ") != std::string::npos ||
           r.Ctl({"screen"}).Out.find("switch>") != std::string::npos;
  }));

  // Off again; on another terminal type the button is refused.
  EXPECT_EQ(r.Ctl({"run", "trace", "off"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("conv: off"), std::string::npos);
}

TEST(Automation, ModeListingAndMarkedConversionThroughQuvctl) {
  TempDir sets;
  quvtest::TTraceSetBuilder b;
  const int32_t byte = b.Bin("BYTE", 8);
  b.Structure("HEADER", {{.Name = "LEN", .Mode = byte, .Byte = 0}, {.Name = "KIND", .Mode = byte, .Byte = 1}});
  b.Build().Write(sets.file("switch"), sets.file("vardo/"));
  Running r([&](TSettingsRec& s) {
    s.TraceFileName.assign(sets.file("switch"));
    s.VardoDirectory.assign(sets.file("vardo/"));
  });
  ASSERT_TRUE(r.Ready());
  EXPECT_NE(r.Ctl({"commands"}).Out.find("convert-word"), std::string::npos);
  EXPECT_NE(r.Ctl({"commands"}).Out.find("display-mode"), std::string::npos);

  // The listing is printed once the viewer shows; the viewer is modal.
  const Result listed = r.Ctl({"run", "display-mode", "header"});
  ASSERT_EQ(listed.Code, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("HEADER\n  0000@0 000008 LEN     = BIN \n"), std::string::npos) << listed.Out;
  const Result busy = r.Ctl({"run", "trace", "on"});
  EXPECT_EQ(busy.Code, 1);
  EXPECT_NE(busy.Err.find("busy: a dialog is open"), std::string::npos) << busy.Err;
  EXPECT_NE(r.Ctl({"screen", "--memo"}).Out.find("LEN"), std::string::npos);
  ASSERT_EQ(r.Ctl({"run", "memo-close"}).Code, 0);
  const Result unknown = r.Ctl({"run", "display-mode", "NOPE"});
  EXPECT_EQ(unknown.Code, 1);
  EXPECT_NE(unknown.Err.find("Mode name not found"), std::string::npos) << unknown.Err;
  EXPECT_NE(r.Ctl({"run", "mode-names"}).Out.find("HEADER"), std::string::npos);

  // A word dump from the host, converted from its first word.
  r.Send(QByteArray("WOR 0000:0010 = 0201 0403\r\n"));
  std::string shown;
  ASSERT_TRUE(WaitFor([&] {
    shown = r.Ctl({"screen", "--buffer"}).Out;
    return shown.find("WOR 0000:0010") != std::string::npos;
  }));
  const size_t at = shown.find("WOR 0000:0010");
  const long line = std::count(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  const Result converted = r.Ctl({"run", "convert-word", "--at", QString::number(line) + ":17", "--mode", "HEADER"});
  ASSERT_EQ(converted.Code, 0) << converted.Err;
  EXPECT_EQ(converted.Out, "  LEN = 01 \n  KIND = 02 \n");
  EXPECT_NE(r.Ctl({"status"}).Out.find("conv: off"), std::string::npos);
  const Result none = r.Ctl({"run", "convert-byte"});
  EXPECT_EQ(none.Code, 1);
  EXPECT_NE(none.Err.find("No Marked Lines"), std::string::npos) << none.Err;
}

TEST(Automation, TraceConversionIsRefusedOnOtherTerminalTypes) {
  Running r([](TSettingsRec& s) { s.Emulation = 1; });
  ASSERT_TRUE(r.Ready());
  const Result refused = r.Ctl({"run", "trace", "on"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_NE(refused.Err.find("Option only for Terminal Type = KESTAL"), std::string::npos) << refused.Err;
  EXPECT_EQ(r.Ctl({"run", "msg-header"}).Code, 1);
  EXPECT_NE(r.Ctl({"status"}).Out.find("conv: off"), std::string::npos);
}

TEST(Automation, TraceConversionOfADumpFromTheSerialLine) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  TempDir sets;
  quvtest::TTraceSetBuilder b;
  const int32_t byte = b.Bin("BYTE", 8);
  const int32_t state = b.NamedRange("LINE_STATE", 0, 3, 8, {{"IDLE", 0}, {"BUSY", 1}});
  const int32_t msg = b.Structure(
      "LINE_REPORT", {{.Name = "LINE", .Mode = byte, .Byte = 0}, {.Name = "STATE", .Mode = state, .Byte = 1}});
  b.Message(42, msg);
  b.Build().Write(sets.file("switch"), sets.file("vardo/"));
  Running r(
      [&](TSettingsRec& s) {
        s.ConnectNetworkAtStart = 0;
        s.ConnectSerialAtStart = 1;
        s.ComPort = 0;
        s.TraceFileName.assign(sets.file("switch"));
        s.VardoDirectory.assign(sets.file("vardo/"));
        s.DisplayMsgHeader = 1;
        s.DisplayMsgBuffer = 1;
      },
      pair.a());
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Out.find("connection: serial") != std::string::npos; }));
  ASSERT_EQ(r.Ctl({"run", "trace", "on"}).Code, 0);
  const int peer = quvtest::OpenPeer(pair.b());
  ASSERT_GE(peer, 0);
  const std::string header = Columns({{1, "00042"},
                                      {14, "0123_4567"},
                                      {24, "0ABC_0001"},
                                      {34, "0210"},
                                      {39, "2800"},
                                      {44, "...."},
                                      {49, "....:...."},
                                      {59, "...."},
                                      {65, "RCV"},
                                      {70, "01:02:03.04"}});
  const std::string dump = header + "\r\nDATA = 0107\r\n";
  ASSERT_EQ(::write(peer, dump.data(), dump.size()), static_cast<ssize_t>(dump.size()));
  std::string shown;
  EXPECT_TRUE(WaitFor([&] {
    shown = r.Ctl({"screen", "--buffer"}).Out;
    return shown.find("  STATE = ") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("Message identity       = 00042"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Message direction      = RCV"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("DATA = 0107"), std::string::npos) << shown;
  // The dump's word 0107 holds the bytes 07 and 01.
  EXPECT_NE(shown.find("Message time           = 01:02:03.04\n  LINE = 07\n  STATE = 01\n"), std::string::npos)
      << shown;
  ::close(peer);
}

TEST(Automation, ScreenAttributesAndHtmlExportOfWhatTheHostSent) {
  Running r([](TSettingsRec& s) { s.Emulation = 1; });
  ASSERT_TRUE(r.Ready());
  r.Send("\x1b[2J\x1b[Hplain \x1b[1;31mALARM\x1b[0m <ok>");
  std::string shown;
  ASSERT_TRUE(WaitFor([&] {
    shown = r.Ctl({"screen", "--attributes"}).Out;
    return shown.find("plain ALARM <ok>\n") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("plain ALARM <ok>\n\t1-6 fg=#000000 bg=#FFFFFF; 7-11 fg=#FF0000 bg=#FFFFFF bold; "
                       "12-16 fg=#000000 bg=#FFFFFF\n"),
            std::string::npos)
      << shown;

  TempDir out;
  const Result exported = r.Ctl({"run", "export-html", QString::fromStdString(out.file("session.html"))});
  EXPECT_EQ(exported.Code, 0) << exported.Err;
  const std::string html = quvtest::ReadWholeFile(out.file("session.html"));
  EXPECT_NE(html.find("<span style=\"color:#FF0000;background:#FFFFFF;font-weight:bold\">ALARM</span>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("&lt;ok&gt;"), std::string::npos);
  // Where nothing can be written the program says so and goes on.
  const Result refused = r.Ctl({"run", "export-html", QString::fromStdString(out.file("no/such/dir/x.html"))});
  EXPECT_NE(refused.Code, 0);
  EXPECT_EQ(r.Ctl({"status"}).Code, 0);
}

// Keys on a serial line to a pty peer: a keymap file loaded with the
// settings, soft keys with a pause, the answerback to ENQ, and the keymap
// commands.
TEST(Automation, KeymapSoftKeysAndAnswerbackOnTheSerialLine) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  TempDir maps;
  quvtest::WriteWholeFile(maps.file("f5.QKM"), "vk_VirtualKey VK_F5[74]#(1B)(78)#<027>x\r\n");
  Running r(
      [&](TSettingsRec& s) {
        s.ConnectNetworkAtStart = 0;
        s.ConnectSerialAtStart = 1;
        s.ComPort = 0;
        s.NewLine = 0;
        s.SoftkeyEcho = 0;
        s.SoftKeyDelay = 0;
        s.KeymapFileName.assign(maps.file("f5.QKM"));
      },
      pair.a());
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Out.find("connection: serial") != std::string::npos; }));
  const int peer = quvtest::OpenPeer(pair.b());
  ASSERT_GE(peer, 0);

  // F5 is mapped to ESC "x" (on KESTAL it would otherwise start soft key 5).
  ASSERT_EQ(r.Ctl({"key", "F5"}).Code, 0);
  EXPECT_EQ(quvtest::ReadFor(peer, 2, 5000), "\x1bx");
  // Unmapped keys take their own road.
  ASSERT_EQ(r.Ctl({"key", "q"}).Code, 0);
  EXPECT_EQ(quvtest::ReadFor(peer, 1, 5000), "q");

  // A soft key with a pause of 20 ticks sends its halves about 2 s apart.
  ASSERT_EQ(r.Ctl({"run", "define-soft-keys", "", "ab<P:20>cd"}).Code, 0);
  QElapsedTimer t;
  t.start();
  ASSERT_EQ(r.Ctl({"run", "softkey", "2"}).Code, 0);
  EXPECT_EQ(quvtest::ReadFor(peer, 2, 5000), "ab");
  const qint64 first = t.elapsed();
  EXPECT_EQ(quvtest::ReadFor(peer, 2, 8000), "cd");
  const qint64 second = t.elapsed();
  EXPECT_GE(second - first, 1500) << first << " " << second;
  // Shift+F2 on the keyboard starts soft key 14.
  ASSERT_EQ(r.Ctl({"run", "define-shift-soft-keys", "", "SH<13>"}).Code, 0);
  ASSERT_EQ(r.Ctl({"key", "Shift+F2"}).Code, 0);
  EXPECT_EQ(quvtest::ReadFor(peer, 3, 5000), "SH\r");
  EXPECT_NE(r.Ctl({"run", "softkey", "37"}).Code, 0);

  // ENQ from the peer gets the answerback.
  ASSERT_EQ(r.Ctl({"run", "define-answerback", "<2>QUV<13>"}).Code, 0);
  ASSERT_TRUE(quvtest::WriteAll(peer, "\x05", 1));
  EXPECT_EQ(quvtest::ReadFor(peer, 5, 5000), "\x02QUV\r");

  // keymap-save writes the active map as the window lists it; keymap-load
  // replaces it.
  ASSERT_EQ(r.Ctl({"run", "keymap-save", QString::fromStdString(maps.file("saved.QKM"))}).Code, 0);
  EXPECT_EQ(quvtest::ReadWholeFile(maps.file("saved.QKM")), "vk_VirtualKey VK_F5[74]#(1B)(78)#<027>x\r\n");
  quvtest::WriteWholeFile(maps.file("two.QKM"),
                          "vk_VirtualKey VK_F5[74]#(79)#y\r\n[[5B]#(7B)#{\r\nno mapping here\r\nz[7A]#(5A)#Z\r\n");
  const Result loaded = r.Ctl({"run", "keymap-load", QString::fromStdString(maps.file("two.QKM"))});
  EXPECT_EQ(loaded.Err, "");
  ASSERT_EQ(r.Ctl({"key", "F5", "[", "z"}).Code, 0);
  // A malformed line reads as an empty mapping; the lines after it count.
  EXPECT_EQ(quvtest::ReadFor(peer, 3, 5000), "y{Z");
  // The file is left as it was.
  EXPECT_EQ(quvtest::ReadWholeFile(maps.file("two.QKM")),
            "vk_VirtualKey VK_F5[74]#(79)#y\r\n[[5B]#(7B)#{\r\nno mapping here\r\nz[7A]#(5A)#Z\r\n");
  ::close(peer);
}

TEST(Automation, MiniTraceOfACaptureFromTheSerialLine) {
  // MINI trace and conversion on through quvctl; a peer on the serial line
  // sends a MINI capture: a time stamp, a sender, a four-line message
  // record whose data is a DSS1 message, and a monitor dump of a DSS1
  // message that is no word line.
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  TempDir sets;
  quvtest::TTraceSetBuilder b;
  for (int i = 0; i < 10; ++i) b.Int("RESERVED_" + std::to_string(i));
  b.Message(100, quv::msgentry::Dss1);
  b.Build().Write(sets.file("switch"), sets.file("vardo/"));
  Running r(
      [&](TSettingsRec& s) {
        s.ConnectNetworkAtStart = 0;
        s.ConnectSerialAtStart = 1;
        s.ComPort = 0;
        s.TraceFileName.assign(sets.file("switch"));
        s.VardoDirectory.assign(sets.file("vardo/"));
        s.DisplayMsgHeader = 0;
        s.DisplayMsgBuffer = 1;
      },
      pair.a());
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Out.find("connection: serial") != std::string::npos; }));
  ASSERT_EQ(r.Ctl({"run", "trace", "on"}).Code, 0);
  const Result mini = r.Ctl({"run", "mini", "on"});
  ASSERT_EQ(mini.Code, 0) << mini.Err;
  EXPECT_NE(r.Ctl({"status"}).Out.find("mini: on"), std::string::npos);
  EXPECT_NE(r.Ctl({"commands"}).Out.find("mini\tenabled\ton"), std::string::npos);

  auto word = [](std::initializer_list<const char*> words) {
    std::string line = " WOR 1000:0000";
    line.resize(18, ' ');
    bool first = true;
    for (const char* w : words) {
      line += (first ? "" : " ") + std::string(w);
      first = false;
    }
    return line + "\r\n";
  };
  const std::string capture = word({"FFF5", "1730", "0529", "0001", "0002", "007B", "0000", "0000"}) +
                              word({"FFF6", "FFFE", "FFFF", "0000", "0000", "0000", "0000", "0000"}) +
                              word({"FFFF", "0810", "0400", "0064", "0003", "0004", "8001", "0002"}) +
                              word({"0108", "0505", "0118", "A189", "0000", "0000", "0000", "0000"}) +
                              word({"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}) +
                              word({"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}) +
                              Columns({{1, "00100"},
                                       {14, "0123_4567"},
                                       {24, "0ABC_0001"},
                                       {34, "0510"},
                                       {39, "2800"},
                                       {44, "...."},
                                       {49, "....:...."},
                                       {59, "...."},
                                       {65, "SND"},
                                       {70, "01:02:03.04"}}) +
                              "\r\nDATA = 08 01 85 45 A1\r\nswitch>\r\n";
  const int peer = quvtest::OpenPeer(pair.b());
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::write(peer, capture.data(), capture.size()), static_cast<ssize_t>(capture.size()));
  const std::string decoded =
      " TIME  121Ns resolution 23:48:05:1       00010002 MS    123 US\n"
      "\n"
      "   SEND BY OSN  LOCAL\n"
      "00100           8001_0002 0003_0004 0810 0400 .... ....:.... .... RCV 00:00:00.0\n"
      "  PROT DESCR    = DSS1\n"
      "  CALL REF FLAG = False\n"
      "  CALL REF      = 05\n"
      "  MSG TYPE      = 05\n"
      "    IE = 18\n"
      "      IE_DATA = 89\n"
      "    IE = A1\n"
      "00100        0123_4567 0ABC_0001 0510 2800 .... ....:.... ....  SND  01:02:03.04\n"
      "  PROT DESCR    = DSS1\n"
      "  CALL REF FLAG = True\n"
      "  CALL REF      = 05\n"
      "  MSG TYPE      = 45\n"
      "    IE = A1\n"
      "switch>\n";
  std::string shown;
  EXPECT_TRUE(WaitFor([&] {
    shown = r.Ctl({"screen", "--buffer"}).Out;
    return shown.find("switch>") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find(decoded), std::string::npos) << shown;
  ::close(peer);

  // quvreplay decodes the capture to the same text with the same settings.
  quvtest::WriteWholeFile(sets.file("capture"), capture);
  QProcess replay;
  replay.start(QStringLiteral(QUV_BIN_DIR "/quvreplay"),
               {"--settings", QString::fromStdString(r.Home.file("QuvWin32.qse")), "--trace", "--mini", "--buffer",
                QString::fromStdString(sets.file("capture"))});
  ASSERT_TRUE(replay.waitForFinished(10000));
  EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
  EXPECT_NE(replay.readAllStandardOutput().toStdString().find(decoded), std::string::npos);

  // Off again: the status bar's MINI panel follows.
  EXPECT_EQ(r.Ctl({"run", "mini", "off"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("mini: off"), std::string::npos);
}

TEST(Automation, LogDebugCaptureAndCommandFileThroughQuvctl) {
  Running r;
  ASSERT_TRUE(r.Ready());
  auto screenShows = [&](const std::string& what) {
    return WaitFor([&] { return r.Ctl({"screen", "--buffer"}).Out.find(what) != std::string::npos; });
  };
  // The log, switched on with a name and off again.
  const std::string log = r.Home.file("auto.log");
  EXPECT_EQ(r.Ctl({"run", "log-on", log.c_str()}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("log: on"), std::string::npos);
  EXPECT_NE(r.Ctl({"commands"}).Out.find("log-on\tenabled\ton\n"), std::string::npos);
  r.Send("SWITCH ANSWER 1\r\n");
  ASSERT_TRUE(screenShows("SWITCH ANSWER 1"));
  EXPECT_EQ(r.Ctl({"run", "log-off"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("log: off"), std::string::npos);
  EXPECT_NE(quvtest::ReadWholeFile(log).find("SWITCH ANSWER 1\r\n"), std::string::npos);

  // The debug capture: what was typed is in the debug log as sent.
  EXPECT_EQ(r.Ctl({"run", "debug", "on"}).Code, 0);
  EXPECT_EQ(r.Ctl({"type", "--enter", "abc"}).Code, 0);
  ASSERT_TRUE(r.HostGets("abc\r"));
  EXPECT_EQ(r.Ctl({"run", "debug", "off"}).Code, 0);
  const quvtest::RunResult dump =
      quvtest::RunProgram({"python3", QUV_SOURCE_DIR "/tests/transfer/read_debug_log.py", r.Home.file("debu_quv.log")});
  EXPECT_NE(dump.Out.find("count 4\ndata 6162630d\nsent 0,1,2,3\nticks_ok 1\n"), std::string::npos) << dump.Out;

  // A command file answers a typed line locally.
  quvtest::WriteWholeFile(r.Home.file("data.dat"), "ALPHA 0001BETA  0016");
  quvtest::WriteWholeFile(r.Home.file("cmd.fil"), "S0,data.dat,0,10,> \r\n");
  EXPECT_EQ(r.Ctl({"run", "command-file-load", r.Home.file("cmd.fil").c_str()}).Code, 0);
  r.FromTerminal.clear();
  EXPECT_EQ(r.Ctl({"type", "--enter", "S0 BETA"}).Code, 0);
  EXPECT_TRUE(screenShows("> BETA  0016"));
  ASSERT_TRUE(r.HostGets("\r"));
  EXPECT_EQ(r.FromTerminal.toStdString(), "S0 BETA" + std::string(7, '\x7f') + "\r");

  // LON typed through quvctl: the open dialog takes its preset name.
  EXPECT_EQ(r.Ctl({"type", "--enter", "LON typed.log"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("log: on"), std::string::npos);
  r.Send("TYPED LOG\r\n");
  ASSERT_TRUE(screenShows("TYPED LOG"));
  EXPECT_EQ(r.Ctl({"type", "--enter", "LOFF"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("log: off"), std::string::npos);
  EXPECT_EQ(quvtest::ReadWholeFile(r.Home.file("typed.log")), "TYPED LOG\r\n");

  // SIGTERM: the log's buffer is written before the program ends.
  const std::string last = r.Home.file("last.log");
  EXPECT_EQ(r.Ctl({"run", "log-on", last.c_str()}).Code, 0);
  r.Send("LAST WORDS\r\n");
  ASSERT_TRUE(screenShows("LAST WORDS"));
  EXPECT_EQ(quvtest::ReadWholeFile(last), "");
  ::kill(static_cast<pid_t>(r.Program.processId()), SIGTERM);
  ASSERT_TRUE(r.Program.waitForFinished(20000));
  EXPECT_NE(quvtest::ReadWholeFile(last).find("LAST WORDS\r\n"), std::string::npos);
}

// A whole PADS session scripted with quvctl: the login typed, files written,
// read and deallocated, the questions answered, the exit; the switch is the
// test peer on a pty pair.
TEST(Automation, PadsSessionIsScriptableWithQuvctlPads) {
  quvtest::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  TempDir store, local;
  QProcess peer;
  peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  peer.start(QStringLiteral("python3"),
             {QStringLiteral(QUV_SOURCE_DIR "/tests/transfer/pads_peer.py"), "--pty", QString::fromStdString(pair.b()),
              "--store", QString::fromStdString(store.path()), "--load-size", "1024", "--get-size", "256"});
  ASSERT_TRUE(peer.waitForStarted(5000));
  ASSERT_TRUE(peer.waitForReadyRead(10000));
  struct Stop {
    QProcess& P;
    ~Stop() {
      P.terminate();
      if (!P.waitForFinished(3000)) P.kill();
    }
  } stop{peer};
  Running r(
      [&](TSettingsRec& s) {
        s.ConnectNetworkAtStart = 0;
        s.ConnectSerialAtStart = 1;
        s.ComPort = 0;
        s.DataBits = 4;
        s.FlowControl = 0;
        s.PadsDelay = 0;
        s.Emulation = 0;
      },
      pair.a());
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"status"}).Out.find("connection: serial") != std::string::npos; }));
  // Not logged in: the window never waits for input.
  const Result early = r.Ctl({"pads", "--timeout", "0.5", "EXIT"});
  EXPECT_EQ(early.Code, 1);

  ASSERT_EQ(r.Ctl({"type", "--enter", "PAD"}).Code, 0);
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"screen"}).Out.find("PASSWORD:") != std::string::npos; }));
  ASSERT_EQ(r.Ctl({"type", "--enter", "SECRET"}).Code, 0);

  std::string data(3000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
  quvtest::WriteWholeFile(local.file("Up.Bin"), data);
  // Writing onto the switch is confirmed: without --yes the answer is No.
  const QString up = "WRI " + QString::fromStdString(local.file("Up.Bin")) + " 1,2";
  const Result unconfirmed = r.Ctl({"pads", up}, 60000);
  EXPECT_EQ(unconfirmed.Code, 1) << unconfirmed.Out << unconfirmed.Err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(store.file("1_2.bin"))));
  const Result wri = r.Ctl({"pads", "--yes", up}, 60000);
  EXPECT_EQ(wri.Code, 0) << wri.Out << wri.Err;
  EXPECT_NE(wri.Out.find("Opening file for writing : tries = 1"), std::string::npos) << wri.Out;
  EXPECT_NE(wri.Out.find("Physical file name = TSA.D001.F00002"), std::string::npos) << wri.Out;
  EXPECT_EQ(quvtest::ReadWholeFile(store.file("1_2.bin")), data);

  const QString down = QString::fromStdString(local.file("Down.Bin"));
  const Result rea = r.Ctl({"pads", "rea 1,2 " + down}, 60000);
  EXPECT_EQ(rea.Code, 0) << rea.Out << rea.Err;
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("Down.Bin")), data);
  // The file exists: without --yes, or with --no, it stays and the command
  // fails.
  quvtest::WriteWholeFile(local.file("Down.Bin"), "keep");
  for (const QStringList& args :
       {QStringList{"pads", "REA 1,2 " + down}, QStringList{"pads", "--no", "REA 1,2 " + down}}) {
    const Result no = r.Ctl(args, 60000);
    EXPECT_EQ(no.Code, 1) << args.join(' ').toStdString();
    EXPECT_EQ(quvtest::ReadWholeFile(local.file("Down.Bin")), "keep");
  }
  const Result yes = r.Ctl({"pads", "--yes", "REA 1,2 " + down}, 60000);
  EXPECT_EQ(yes.Code, 0) << yes.Out << yes.Err;
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("Down.Bin")), data);

  const Result missing = r.Ctl({"pads", "REA 7,7 " + QString::fromStdString(local.file("x"))}, 60000);
  EXPECT_EQ(missing.Code, 1);
  EXPECT_NE(missing.Out.find("?? Unsuccesfull open. Main code = 0A"), std::string::npos) << missing.Out;

  // Deallocation only with an explicit yes.
  const Result kept = r.Ctl({"pads", "DEA 1,2"}, 60000);
  EXPECT_EQ(kept.Code, 1) << kept.Out << kept.Err;
  EXPECT_TRUE(QFile::exists(QString::fromStdString(store.file("1_2.bin"))));
  const Result dea = r.Ctl({"pads", "--yes", "DEA 1,2"}, 60000);
  EXPECT_EQ(dea.Code, 0) << dea.Out << dea.Err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(store.file("1_2.bin"))));

  const Result bye = r.Ctl({"pads", "EXIT"}, 60000);
  EXPECT_EQ(bye.Code, 0) << bye.Out << bye.Err;
  EXPECT_NE(bye.Out.find("Exiting                  : tries = 1"), std::string::npos) << bye.Out;
  EXPECT_NE(r.Ctl({"status"}).Out.find("pads: off"), std::string::npos);
  EXPECT_EQ(r.Ctl({"pads", "--timeout", "0.5", "DEA 1,2"}).Code, 1);
}

TEST(Automation, TransfersThroughQuvctlAnswerWhenTheyEnded) {
  Running r([](TSettingsRec& s) {
    s.CharDelay = 0;
    s.LineDelay = 0;
    s.EndOfLine = 0;
    s.EOFCtrlZ = 0;
  });
  ASSERT_TRUE(r.Ready());
  // A send with --wait answers once the whole file has gone.
  const std::string file = r.Home.file("send.txt");
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "LINE " + std::to_string(i) + "\r\n";
  quvtest::WriteWholeFile(file, lines);
  const Result sent = r.Ctl({"run", "--wait", "send", file.c_str()});
  EXPECT_EQ(sent.Code, 0) << sent.Err;
  EXPECT_NE(r.Ctl({"status"}).Out.find("transfer: none"), std::string::npos);
  ASSERT_TRUE(r.HostGets("LINE 29\r"));
  EXPECT_EQ(r.FromTerminal.count('\r'), 30);
  EXPECT_EQ(r.FromTerminal.count('\n'), 0);

  // A binary receive runs until cancel; what arrived is in the file.
  const std::string received = r.Home.file("received.dat");
  EXPECT_EQ(r.Ctl({"run", "receive", received.c_str(), "--binary"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("transfer: receive"), std::string::npos);
  EXPECT_NE(r.Ctl({"commands"}).Out.find("send\tdisabled\t-\n"), std::string::npos);
  r.Send("REC 1\r\nREC 2\x1a\r\n");
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"screen"}).Out.find("REC 2") != std::string::npos; }));
  EXPECT_EQ(r.Ctl({"run", "cancel"}).Code, 0);
  EXPECT_NE(r.Ctl({"status"}).Out.find("transfer: none"), std::string::npos);
  EXPECT_EQ(quvtest::ReadWholeFile(received), "REC 1\r\nREC 2\x1a\r\n");

  // Simulate with --wait: the screen shows the end of the capture at once.
  const std::string capture = r.Home.file("capture.log");
  std::string text = "\x1b[2J\x1b[H";
  for (int i = 0; i < 40; ++i) text += "replayed line " + std::to_string(i) + "\r\n";
  quvtest::WriteWholeFile(capture, text + "SIMULATED END");
  const Result simulated = r.Ctl({"run", "--wait", "simulate", capture.c_str()});
  EXPECT_EQ(simulated.Code, 0) << simulated.Err;
  EXPECT_NE(r.Ctl({"screen"}).Out.find("SIMULATED END"), std::string::npos);
}

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether a box is shown to the user, and its text.
std::string OpenBox(Running& r) {
  const std::string out = r.Ctl({"status"}).Out;
  const size_t at = out.find("box: ");
  return at == std::string::npos ? std::string() : out.substr(at + 5, out.find('\n', at) - at - 5);
}

}  // namespace

// What the host starts while a script's request runs is not the script's to
// answer: the box waits for the user (or an explicit "quvctl box").
TEST(Automation, AHostRequestDuringAScriptWaitsForAnExplicitAnswer) {
  Running r;
  ASSERT_TRUE(r.Ready());
  quvtest::WriteWholeFile(r.Home.file("private.txt"), "SECRET DATA\r\n");
  quvtest::WriteWholeFile(r.Home.file("kept.txt"), "KEPT\r\n");
  struct Case {
    const char* Request;  // what the host sends meanwhile
    const char* Box;      // the start of the box's text
    QStringList Answer;   // what quvctl box answers
    const char* Reply;    // what the host hears
  };
  const Case cases[] = {
      {"\x1b[>fprivate.txt\r\x1b[>1s", "The host asks for the file", {"box", "--cancel"}, "N"},
      {"\x1b[>fkept.txt\r\x1b[>0;0;0;0;1r", "File ", {"box", "--no"}, "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Box);
    r.FromTerminal.clear();
    // "BDR 2580" (9600 bit/s) pauses two seconds after its CR, handling what
    // comes in meanwhile while the request still runs.
    QProcess typing;
    typing.setProcessEnvironment(r.Env());
    typing.start(QStringLiteral(QUV_BIN_DIR "/quvctl"), {"type", "--enter", "BDR 2580"});
    ASSERT_TRUE(r.HostGets("BDR 2580\r"));
    r.Send(c.Request);
    ASSERT_TRUE(WaitFor([&] { return Has(OpenBox(r), c.Box); })) << "no box for the user";
    // Nothing went to the host, nothing was overwritten; the request that
    // was running goes on once the box is answered.
    QThread::msleep(300);
    r.Host->waitForReadyRead(50);
    r.FromTerminal += r.Host->readAll();
    EXPECT_FALSE(r.FromTerminal.contains("SECRET")) << r.FromTerminal.toStdString();
    EXPECT_FALSE(r.FromTerminal.contains("BDR 2580\rY"));
    EXPECT_EQ(quvtest::ReadWholeFile(r.Home.file("kept.txt")), "KEPT\r\n");
    // The explicit answer.
    const Result answered = r.Ctl(c.Answer);
    EXPECT_EQ(answered.Code, 0) << answered.Err;
    EXPECT_TRUE(Has(answered.Out, c.Box)) << answered.Out;
    EXPECT_TRUE(r.HostGets(c.Reply));
    EXPECT_TRUE(OpenBox(r).empty());
    ASSERT_TRUE(typing.waitForFinished(15000));
    EXPECT_EQ(typing.exitCode(), 0);
  }
  EXPECT_FALSE(r.FromTerminal.contains("SECRET"));
  EXPECT_EQ(quvtest::ReadWholeFile(r.Home.file("kept.txt")), "KEPT\r\n");
  // No box open: nothing to answer.
  const Result none = r.Ctl({"box", "--yes"});
  EXPECT_EQ(none.Code, 1);
  EXPECT_TRUE(Has(none.Err, "no box")) << none.Err;
}

// A box nobody clicks does not stop the program: the status shows it, a
// script answers it, and the program goes on.
TEST(Automation, ABoxRaisedByTheHostIsSeenAndAnswered) {
  Running r;
  ASSERT_TRUE(r.Ready());
  r.Host->close();
  ASSERT_TRUE(WaitFor([&] { return OpenBox(r) == "Session Closed!"; })) << OpenBox(r);
  // The wrong button is refused, the box stays.
  const Result wrong = r.Ctl({"box", "--yes"});
  EXPECT_EQ(wrong.Code, 1);
  EXPECT_TRUE(Has(wrong.Err, "no Yes button")) << wrong.Err;
  const Result ok = r.Ctl({"box", "--ok"});
  EXPECT_EQ(ok.Code, 0) << ok.Err;
  EXPECT_EQ(ok.Out, "Session Closed!\n");
  EXPECT_TRUE(OpenBox(r).empty());
  // A new connection works and shows what the host sends.
  EXPECT_EQ(r.Ctl({"run", "connect-network"}).Code, 0);
  ASSERT_TRUE(r.Server.waitForNewConnection(15000));
  r.Host = r.Server.nextPendingConnection();
  r.Send("AGAIN\r\n");
  EXPECT_TRUE(WaitFor([&] { return Has(r.Ctl({"screen"}).Out, "AGAIN"); }));
}

// Commands that open a modal window answer once it shows; the server goes
// on serving in its loop, and quit ends the program in order even with
// windows open and their clients gone.
TEST(Automation, ModalWindowsAnswerAndQuitEndsInOrder) {
  // Each window from a connection that closes at once; while it is open,
  // another window's command is busy, the read-only verbs still answer,
  // and SIGTERM still ends the program in order.
  for (const char* id : {"keymaps", "define-soft-keys", "configure"}) {
    SCOPED_TRACE(id);
    Running other;
    ASSERT_TRUE(other.Ready());
    const int fd = RawConnect(other.SocketPath());
    ASSERT_GE(fd, 0);
    const std::string request = std::string("run\tdefault\t0\t") + id + "\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    QElapsedTimer t;
    t.start();
    std::string answer;
    while (!Has(answer, "X\t") && t.elapsed() < 10000) answer += ReadAll(fd, 100);
    ::close(fd);
    EXPECT_TRUE(Has(answer, "X\t0\n")) << answer;
    EXPECT_EQ(other.Ctl({"status"}).Code, 0);
    const Result busy = other.Ctl({"run", "about"});
    EXPECT_EQ(busy.Code, 1);
    EXPECT_TRUE(Has(busy.Err, "busy: a dialog is open")) << busy.Err;
    ::kill(static_cast<pid_t>(other.Program.processId()), SIGTERM);
    ASSERT_TRUE(other.Program.waitForFinished(20000));
    EXPECT_EQ(other.Program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(other.Program.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(other.Home.file("QuvWin32.qse"))));
  }
  Running r;
  ASSERT_TRUE(r.Ready());
  const QString settings = QString::fromStdString(r.Home.file("QuvWin32.qse"));
  QFile::remove(settings);
  {
    const int fd = RawConnect(r.SocketPath());
    ASSERT_GE(fd, 0);
    const std::string request = "run\tdefault\t0\tabout\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    QElapsedTimer t;
    t.start();
    std::string answer;
    while (!Has(answer, "X\t") && t.elapsed() < 10000) answer += ReadAll(fd, 100);
    ::close(fd);
    EXPECT_TRUE(Has(answer, "X\t0\n")) << answer;
    EXPECT_EQ(r.Ctl({"status"}).Code, 0);
  }
  // With a box on top of them as well.
  r.Host->close();
  ASSERT_TRUE(WaitFor([&] { return OpenBox(r) == "Session Closed!"; }));
  // No keeps the program running, and says so.
  const Result no = r.Ctl({"run", "--no", "quit"});
  EXPECT_EQ(no.Code, 1);
  EXPECT_TRUE(Has(no.Err, "keeps running")) << no.Err;
  EXPECT_EQ(r.Program.state(), QProcess::Running);
  // Yes: the answer comes once settings and buffer are saved.
  const std::string sock = r.SocketPath();
  const Result yes = r.Ctl({"run", "--yes", "quit"});
  EXPECT_EQ(yes.Code, 0) << yes.Err;
  EXPECT_TRUE(QFile::exists(settings));
  ASSERT_TRUE(r.Program.waitForFinished(15000));
  EXPECT_EQ(r.Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(r.Program.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(sock)));
  const QStringList days = QDir(QString::fromStdString(r.Home.path())).entryList({QStringLiteral("QuvWin*.sbf")});
  EXPECT_EQ(days.size(), 1);
}

// While a request waits, further bytes on its connection are not taken in:
// the sender waits instead of the program's memory growing.
TEST(Automation, ARequestThatWaitsHoldsNoMoreThanOneLineOfWhatFollows) {
  Running r;
  ASSERT_TRUE(r.Ready());
  const int fd = RawConnect(r.SocketPath());
  ASSERT_GE(fd, 0);
  const std::string received = r.Home.file("held.dat");
  const std::string request = "run\tdefault\t1\treceive\t" + received + "\t--binary\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"status"}).Out, "transfer: receive"); }));
  // As much as the program takes in ten seconds, without a line end.
  timeval tv{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  const std::string chunk(1 << 16, 'x');
  size_t sent = 0;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000 && sent < (size_t{256} << 20)) {
    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0)
      sent += static_cast<size_t>(n);
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      break;
  }
  EXPECT_LT(sent, size_t{16} << 20) << "the program took in " << sent << " bytes";
  ::close(fd);
  EXPECT_EQ(r.Ctl({"run", "cancel"}).Code, 0);
  EXPECT_EQ(r.Ctl({"status"}).Code, 0);
}

// The control socket's uid check itself: a folder and socket opened to
// everybody on purpose still serve nobody but the user.
TEST(Automation, AnotherUsersConnectionIsClosedUnanswered) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Running r;
  ASSERT_TRUE(r.Ready());
  const std::string path = r.SocketPath();
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(::chmod(r.Runtime.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((r.Runtime.path() + "quvwin32").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = RawConnect(path);
    if (fd < 0) ::_exit(4);  // the opening did not work: nothing tested
    ::send(fd, "status\n", 7, MSG_NOSIGNAL);
    const std::string got = ReadAll(fd, 3000);
    ::_exit(got.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user got an answer";
  EXPECT_EQ(r.Ctl({"status"}).Code, 0);
}

// A wait that ends by failure tells it: a receive into a full disk. The box
// the failure raises is the user's (it came with received data); once it is
// answered the waiting request ends with the failure's text and code 1.
TEST(Automation, AWaitThatEndsByFailureSaysSo) {
  Running r;
  ASSERT_TRUE(r.Ready());
  QProcess waiting;
  waiting.setProcessEnvironment(r.Env());
  waiting.start(QStringLiteral(QUV_BIN_DIR "/quvctl"), {"run", "--wait", "receive", "/dev/full", "--binary"});
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"status"}).Out, "transfer: receive"); }));
  r.Send(QByteArray(8000, 'x'));  // more than the file's buffer
  ASSERT_TRUE(WaitFor([&] { return Has(OpenBox(r), "Disk FULL"); })) << OpenBox(r);
  EXPECT_EQ(r.Ctl({"box", "--cancel"}).Code, 0);
  ASSERT_TRUE(waiting.waitForFinished(15000));
  EXPECT_EQ(waiting.exitCode(), 1);
  EXPECT_TRUE(Has(waiting.readAllStandardError().toStdString(), "Disk FULL")) << "no failure text";
  EXPECT_TRUE(Has(r.Ctl({"status"}).Out, "transfer: none"));
}

// The program serves from no runtime folder that others may write to: a
// socket of someone else's could stand there in its place.
TEST(Automation, NoControlSocketInAFolderOthersMayWrite) {
  TempDir home, runtime;
  const std::string folder = runtime.path() + "quvwin32";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QUVWIN32_HOME"), QString::fromStdString(home.path()));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QUV_BIN_DIR "/QuvWin32"), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QByteArray err;
  EXPECT_TRUE(WaitFor([&] {
    program.waitForReadyRead(20);
    err += program.readAllStandardError();
    return err.contains("no control socket");
  }));
  EXPECT_TRUE(err.contains("others may write to it")) << err.toStdString();
  EXPECT_TRUE(QDir(QString::fromStdString(folder)).entryList({QStringLiteral("*.sock")}, QDir::System).isEmpty());
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  EXPECT_TRUE(program.waitForFinished(20000));
}

// Marking, copy and find through quvctl on what the host sent.
TEST(Automation, MarkCopyAndFindWhatTheHostSent) {
  Running r;
  ASSERT_TRUE(r.Ready());
  r.Send("MARK ALPHA one   \r\nbeta aaa two\r\nGAMMA Alpha\r\n");
  ASSERT_TRUE(WaitFor([&] { return r.Ctl({"screen", "--buffer"}).Out.find("GAMMA Alpha\n") != std::string::npos; }));
  const std::string buffer = r.Ctl({"screen", "--buffer"}).Out;
  std::vector<std::string> lines;
  for (size_t at = 0, lf; (lf = buffer.find('\n', at)) != std::string::npos; at = lf + 1)
    lines.push_back(buffer.substr(at, lf - at));
  const auto found = std::find(lines.begin(), lines.end(), "MARK ALPHA one");
  ASSERT_NE(found, lines.end()) << buffer;
  const int a = static_cast<int>(found - lines.begin());
  auto pos = [](int line, int col) { return QString::fromStdString(std::to_string(line) + ":" + std::to_string(col)); };
  auto hit = [](int line, int col) { return std::to_string(line) + " " + std::to_string(col) + "\n"; };

  // A drag from column 6 of the first line to column 5 of the third, in
  // reading order, both cells included; trailing blanks go, CR LF ends
  // every line.
  const std::string expected = "ALPHA one\r\nbeta aaa two\r\nGAMMA\r\n";
  Result sel = r.Ctl({"run", "select", pos(a, 6), pos(a + 2, 5)});
  EXPECT_EQ(sel.Code, 0) << sel.Err;
  sel = r.Ctl({"run", "selection"});
  EXPECT_EQ(sel.Code, 0) << sel.Err;
  EXPECT_EQ(sel.Out, expected);
  // Dragged backwards, and counted from the end: the same cells.
  const int fromEnd = a + 2 - static_cast<int>(lines.size());
  EXPECT_EQ(r.Ctl({"run", "select", pos(fromEnd, 5), pos(a, 6)}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "selection"}).Out, expected);
  // A single cell stays selected.
  EXPECT_EQ(r.Ctl({"run", "select", pos(a + 1, 6), pos(a + 1, 6)}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "selection"}).Out, "a\r\n");
  EXPECT_EQ(r.Ctl({"run", "select-lines", QString::number(a + 1), QString::number(a)}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "selection"}).Out, "MARK ALPHA one\r\nbeta aaa two\r\n");

  // Copy puts the same bytes on the clipboard.
  EXPECT_EQ(r.Ctl({"run", "clipboard-set", "before"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "before");
  const Result copied = r.Ctl({"run", "copy"});
  EXPECT_EQ(copied.Code, 0) << copied.Err;
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "MARK ALPHA one\r\nbeta aaa two\r\n");

  // Find: case-insensitive unless asked, overlapping hits, both ways.
  EXPECT_EQ(r.Ctl({"run", "find-first", "alpha"}).Out, hit(a, 6));
  EXPECT_EQ(r.Ctl({"run", "find-next", "alpha"}).Out, hit(a + 2, 7));
  const Result none = r.Ctl({"run", "find-next", "alpha"});
  EXPECT_EQ(none.Code, 1);
  EXPECT_EQ(none.Out, "");
  EXPECT_NE(none.Err.find("Not Found"), std::string::npos) << none.Err;
  EXPECT_EQ(r.Ctl({"run", "find-previous", "alpha"}).Out, hit(a, 6));
  EXPECT_EQ(r.Ctl({"run", "find-first", "aa"}).Out, hit(a + 1, 6));
  EXPECT_EQ(r.Ctl({"run", "find-next", "aa"}).Out, hit(a + 1, 7));
  EXPECT_EQ(r.Ctl({"run", "find-first", "Alpha", "--case-sensitive"}).Out, hit(a + 2, 7));
  EXPECT_EQ(r.Ctl({"run", "find-previous", "gamma"}).Out, hit(a + 2, 1));

  // Select All takes every line, line 0 included.
  EXPECT_EQ(r.Ctl({"run", "select-all"}).Code, 0);
  std::string all = r.Ctl({"run", "selection"}).Out;
  for (size_t crlf; (crlf = all.find("\r\n")) != std::string::npos;) all.replace(crlf, 2, "\n");
  EXPECT_EQ(all, r.Ctl({"screen", "--buffer"}).Out);

  // Without a selection nothing is printed or copied, and the exit says so.
  EXPECT_EQ(r.Ctl({"run", "unmark"}).Code, 0);
  for (const char* verb : {"selection", "copy"}) {
    const Result refused = r.Ctl({"run", verb});
    EXPECT_EQ(refused.Code, 1) << verb;
    EXPECT_EQ(refused.Out, "") << verb;
    EXPECT_NE(refused.Err.find("No Marked Lines"), std::string::npos) << verb << ": " << refused.Err;
  }
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "MARK ALPHA one\r\nbeta aaa two\r\n");
  const Result bad = r.Ctl({"run", "select", "x:1", pos(a, 200)});
  EXPECT_EQ(bad.Code, 1);
  EXPECT_FALSE(bad.Err.empty());
  // The menu keeps its Clear item under the new id.
  EXPECT_NE(r.Ctl({"commands"}).Out.find("unmark\tenabled\t-\n"), std::string::npos);
}

TEST(Automation, PasteSendAndPasteToDiskFromTheClipboard) {
  Running r;
  ASSERT_TRUE(r.Ready());
  ASSERT_EQ(r.Ctl({"run", "clipboard-set", "PASTE ONE\r\nPASTE TWO\r\n"}).Code, 0);
  EXPECT_NE(r.Ctl({"commands"}).Out.find("paste-send\tenabled"), std::string::npos);
  const Result sent = r.Ctl({"run", "--wait", "paste-send"});
  EXPECT_EQ(sent.Code, 0) << sent.Err;
  EXPECT_TRUE(r.HostGets("PASTE ONE\r\nPASTE TWO\r\n")) << r.FromTerminal.toStdString();
  // The clipboard is empty after the paste started; a second is refused.
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "");
  EXPECT_NE(r.Ctl({"commands"}).Out.find("paste-send\tdisabled"), std::string::npos);
  const Result again = r.Ctl({"run", "paste-send"});
  EXPECT_EQ(again.Code, 1);
  EXPECT_NE(again.Err.find("paste-send is disabled"), std::string::npos) << again.Err;

  // Paste to Disk: a new file, then the question of an existing one is
  // answered by the request.
  const std::string file = r.Home.file("pasted.log");
  ASSERT_EQ(r.Ctl({"run", "clipboard-set", "FIRST\r\n"}).Code, 0);
  Result disk = r.Ctl({"run", "paste-to-disk", QString::fromStdString(file)});
  EXPECT_EQ(disk.Code, 0) << disk.Err;
  ASSERT_EQ(r.Ctl({"run", "clipboard-set", "SECOND\r\n"}).Code, 0);
  disk = r.Ctl({"run", "paste-to-disk", QString::fromStdString(file)});
  EXPECT_EQ(disk.Code, 1);
  EXPECT_NE(disk.Err.find("--append or --overwrite"), std::string::npos) << disk.Err;
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "SECOND\r\n");
  disk = r.Ctl({"run", "paste-to-disk", QString::fromStdString(file), "--append"});
  EXPECT_EQ(disk.Code, 0) << disk.Err;
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), "FIRST\r\nSECOND\r\n");
  // A write that fails keeps the text.
  ASSERT_EQ(r.Ctl({"run", "clipboard-set", "THIRD"}).Code, 0);
  disk = r.Ctl({"run", "paste-to-disk", "/dev/full", "--overwrite"});
  EXPECT_EQ(disk.Code, 1);
  EXPECT_NE(disk.Err.find("File write error"), std::string::npos) << disk.Err;
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "THIRD");
}

// Save Text As, and the middle button, through quvctl.
TEST(Automation, SaveTextWritesTheBufferOrTheSelectionAndTheMiddleButtonCopiesOrPastes) {
  Running r;
  ASSERT_TRUE(r.Ready());
  r.Send("save one   \r\nsave two\r\n");
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"screen", "--buffer"}).Out, "save two\n"); }));
  std::string buffer = r.Ctl({"screen", "--buffer"}).Out;
  int a = 0;
  for (size_t at = 0; buffer.compare(at, 9, "save one\n") != 0; at = buffer.find('\n', at) + 1) ++a;
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  auto pos = [](int line, int col) { return QString::fromStdString(std::to_string(line) + ":" + std::to_string(col)); };

  // Every line, CR LF ended, trailing blanks removed.
  const std::string all = r.Home.file("all.txt");
  Result saved = r.Ctl({"run", "save-text", q(all)});
  ASSERT_EQ(saved.Code, 0) << saved.Err;
  std::string text = quvtest::ReadWholeFile(all);
  for (size_t crlf; (crlf = text.find("\r\n")) != std::string::npos;) text.replace(crlf, 2, "\n");
  EXPECT_EQ(text, r.Ctl({"screen", "--buffer"}).Out);

  // The selection only; an existing file is replaced only when the answer
  // says so.
  const std::string part = r.Home.file("part.txt");
  ASSERT_EQ(r.Ctl({"run", "select", pos(a, 6), pos(a + 1, 4)}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "save-text", q(part), "--selection"}).Code, 0);
  EXPECT_EQ(quvtest::ReadWholeFile(part), "one\r\nsave\r\n");
  EXPECT_EQ(r.Ctl({"run", "select-lines", QString::number(a + 1), QString::number(a + 1)}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "--no", "save-text", q(part), "--selection"}).Code, 1);
  EXPECT_EQ(quvtest::ReadWholeFile(part), "one\r\nsave\r\n");
  EXPECT_EQ(r.Ctl({"run", "--yes", "save-text", q(part), "--selection"}).Code, 0);
  EXPECT_EQ(quvtest::ReadWholeFile(part), "save two\r\n");

  // Failures say which file and why; the open log is never overwritten.
  struct Case {
    std::string File, Says;
  };
  const std::string log = r.Home.file("open.log");
  ASSERT_EQ(r.Ctl({"run", "log-on", q(log)}).Code, 0);
  const Case failures[] = {
      {"/dev/full", "File write error. File = /dev/full"},
      {r.Home.file("no/such/folder.txt"), "File access error. File = " + r.Home.file("no/such/folder.txt")},
      {log, "is the open log file"},
  };
  for (const Case& c : failures) {
    const Result failed = r.Ctl({"run", "--yes", "save-text", q(c.File)});
    EXPECT_EQ(failed.Code, 1) << c.File;
    EXPECT_TRUE(Has(failed.Err, c.Says)) << failed.Err;
  }
  EXPECT_EQ(r.Ctl({"run", "log-off"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "unmark"}).Code, 0);
  EXPECT_TRUE(Has(r.Ctl({"run", "save-text", q(part), "--selection"}).Err, "No Marked Lines"));
  // Paste to Disk into a folder that is not there: the same report, and the
  // clipboard is kept.
  ASSERT_EQ(r.Ctl({"run", "clipboard-set", "kept"}).Code, 0);
  const Result lost = r.Ctl({"run", "paste-to-disk", q(r.Home.file("no/such/paste.log"))});
  EXPECT_EQ(lost.Code, 1);
  EXPECT_TRUE(Has(lost.Err, "File access error. File = " + r.Home.file("no/such/paste.log"))) << lost.Err;
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "kept");

  // The middle button copies a marking and unmarks it; without one it
  // pastes the clipboard to the host.
  ASSERT_EQ(r.Ctl({"run", "select", pos(a, 1), pos(a, 4)}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "middle-button"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "save\r\n");
  EXPECT_EQ(r.Ctl({"run", "selection"}).Code, 1);
  const Result pasted = r.Ctl({"run", "--wait", "middle-button"});
  EXPECT_EQ(pasted.Code, 0) << pasted.Err;
  EXPECT_TRUE(r.HostGets("save\r")) << r.FromTerminal.toStdString();
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "");
}

// A script's request replaces no file by default: save-text and print
// --pdf over an existing file exit 1 and leave it as it was, unless run
// --yes; a PDF replaced is the user's alone.
TEST(Automation, AScriptReplacesAFileOnlyWithYes) {
  Running r;
  ASSERT_TRUE(r.Ready());
  r.Send("REPLACE ME NOT\r\n");
  ASSERT_TRUE(r.BufferHas("REPLACE ME NOT\n"));
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  struct Case {
    QStringList Command;  // the file's name is added
    std::string File;
  };
  const Case cases[] = {
      {{"save-text"}, r.Home.file("kept.txt")},
      {{"save-text", "--selection"}, r.Home.file("kept-part.txt")},
      {{"print", "--pdf"}, r.Home.file("kept.pdf")},
      {{"print", "--pdf"}, r.Home.file("notes.txt")},
  };
  ASSERT_EQ(r.Ctl({"run", "select-lines", "0", "-1"}).Code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    quvtest::WriteWholeFile(c.File, "the user's own text\n");
    for (const QString& answer : {QString(), QStringLiteral("--no")}) {
      QStringList args{"run"};
      if (!answer.isEmpty()) args << answer;
      args << c.Command.front() << (c.Command.mid(1) << q(c.File));
      const Result kept = r.Ctl(args);
      EXPECT_EQ(kept.Code, 1) << answer.toStdString();
      EXPECT_TRUE(Has(kept.Err, "kept as it was")) << kept.Err;
      EXPECT_EQ(quvtest::ReadWholeFile(c.File), "the user's own text\n");
    }
    QStringList yes{"run", "--yes", c.Command.front()};
    yes << (c.Command.mid(1) << q(c.File));
    const Result replaced = r.Ctl(yes);
    EXPECT_EQ(replaced.Code, 0) << replaced.Err;
    const std::string now = quvtest::ReadWholeFile(c.File);
    if (c.Command.front() == "print") {
      EXPECT_EQ(now.substr(0, 5), "%PDF-");
      struct stat st {};
      ASSERT_EQ(::stat(c.File.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
      EXPECT_TRUE(Has(now, "REPLACE ME NOT\r\n")) << now;
    }
  }
  // Nothing is left beside them.
  const QStringList left = QDir(q(r.Home.path())).entryList({QStringLiteral("*.~*")}, QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// Paste Receive shows text as if the host had sent it, but what the
// terminal would answer to it (the answerback to ENQ, device attributes,
// the cursor position and status reports, the ETX acknowledgement) never
// reaches the host; the host's own requests are answered as before.
TEST(Automation, PasteReceiveSendsNothingToTheHost) {
  Running r([](TSettingsRec& s) {
    s.Emulation = 1;
    s.AnswerBack.assign("QUV ANSWERBACK");
    s.ETXSendAck = 1;
  });
  ASSERT_TRUE(r.Ready());
  r.Send("HOST READY\r\n");
  ASSERT_TRUE(r.BufferHas("HOST READY\n"));
  // Whatever the start sent (telnet options) is set aside.
  r.HostGets("\xff", 500);
  r.FromTerminal.clear();
  const QByteArray pasted = "PASTE START\r\n\x05\x1b[c\x1b[6n\x1b[5n\x1bZ\x03PASTE END\r\n";
  ASSERT_EQ(r.Ctl({"run", "clipboard-set", QString::fromLatin1(pasted)}).Code, 0);
  const Result run = r.Ctl({"run", "--wait", "paste-receive"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  ASSERT_TRUE(r.BufferHas("PASTE END\n"));
  // The host asks itself: its answers are the first bytes it gets.
  r.Send("\x1b[c");
  ASSERT_TRUE(r.HostGets("\x1b[?1;2c")) << r.FromTerminal.toStdString();
  EXPECT_EQ(r.FromTerminal, QByteArray("\x1b[?1;2c"));
  r.Send("\x05");
  ASSERT_TRUE(r.HostGets("QUV ANSWERBACK")) << r.FromTerminal.toStdString();
  EXPECT_EQ(r.FromTerminal, QByteArray("\x1b[?1;2cQUV ANSWERBACK"));
}

// A paste send is a transfer in the status while it runs; a paste to disk
// that cannot make its file says so on one line.
TEST(Automation, APasteRunsAsATransferAndAFailedPasteToDiskSaysSoOnce) {
  // Each line end waits for a key: the paste stays running.
  Running r([](TSettingsRec& s) {
    s.LineDelay = 3;
    s.CharDelay = 0;
  });
  ASSERT_TRUE(r.Ready());
  EXPECT_TRUE(Has(r.Ctl({"status"}).Out, "transfer: none\n"));
  ASSERT_EQ(r.Ctl({"run", "clipboard-set", "FIRST LINE\r\nSECOND LINE\r\n"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "paste-send"}).Code, 0);
  ASSERT_TRUE(r.HostGets("FIRST LINE")) << r.FromTerminal.toStdString();
  const std::string running = r.Ctl({"status"}).Out;
  EXPECT_TRUE(Has(running, "transfer: paste-send\n")) << running;
  ASSERT_EQ(r.Ctl({"run", "cancel-paste"}).Code, 0);
  EXPECT_TRUE(Has(r.Ctl({"status"}).Out, "transfer: none\n"));

  const std::string missing = r.Home.file("no/such/folder/paste.log");
  const std::string failures[][2] = {
      {"paste-to-disk", missing},
      {"save-text", r.Home.file("no/such/folder/text.txt")},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f[0]);
    ASSERT_EQ(r.Ctl({"run", "clipboard-set", "kept"}).Code, 0);
    const Result lost = r.Ctl({"run", QString::fromStdString(f[0]), QString::fromStdString(f[1])});
    EXPECT_EQ(lost.Code, 1);
    ASSERT_TRUE(Has(lost.Err, "File access error. File = " + f[1])) << lost.Err;
    // One line, nothing padded.
    EXPECT_EQ(std::count(lost.Err.begin(), lost.Err.end(), '\n'), 1) << lost.Err;
    EXPECT_EQ(lost.Err.find('\r'), std::string::npos) << lost.Err;
    EXPECT_EQ(lost.Err.find("  "), std::string::npos) << lost.Err;
    EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "kept");
  }
}

// Under an X server the clipboard is the one other programs share: what
// Copy put there is what xclip reads, and what xclip put there is pasted.
TEST(Automation, UnderXCopyAndPasteShareTheClipboardWithOtherPrograms) {
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
    GTEST_SKIP() << "needs Xvfb and xclip";
  // An X server of the test's own; it names the display it took.
  QProcess x;
  x.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                   QStringLiteral("1024x768x24")});
  ASSERT_TRUE(x.waitForStarted(10000));
  QByteArray number;
  ASSERT_TRUE(WaitFor([&] {
    x.waitForReadyRead(50);
    number += x.readAllStandardOutput();
    return number.contains('\n');
  }));
  const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  auto xclip = [&](const QStringList& args, const QByteArray& in) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p->setProcessEnvironment(env);
    p->start(QStringLiteral("xclip"), args);
    p->waitForStarted(5000);
    if (!in.isEmpty()) {
      p->write(in);
      p->waitForBytesWritten(5000);
    }
    p->closeWriteChannel();
    p->waitForFinished(10000);
    return p;
  };
  {
    Running r({}, {}, display);
    ASSERT_TRUE(r.Ready());
    r.Send("X ONE\r\nX TWO\r\n");
    ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"screen", "--buffer"}).Out, "X TWO\n"); }));
    ASSERT_EQ(r.Ctl({"run", "select", "-3:1", "-2:5"}).Code, 0);
    ASSERT_EQ(r.Ctl({"run", "copy"}).Code, 0);
    auto out = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, {});
    EXPECT_EQ(out->readAllStandardOutput().toStdString(), "X ONE\r\nX TWO\r\n");
    // xclip goes on serving its text in the background until another
    // program takes the clipboard or the X server ends.
    xclip({QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, "FROM XCLIP\r\n");
    ASSERT_TRUE(WaitFor([&] { return r.Ctl({"run", "clipboard-get"}).Out == "FROM XCLIP\r\n"; }));
    const Result sent = r.Ctl({"run", "--wait", "paste-send"});
    EXPECT_EQ(sent.Code, 0) << sent.Err;
    EXPECT_TRUE(r.HostGets("FROM XCLIP\r")) << r.FromTerminal.toStdString();
  }
  x.terminate();
  if (!x.waitForFinished(10000)) x.kill();
}

// The memo viewer through quvctl: a file shown and searched, then a list to
// choose a line from, while the rest of the program waits for the choice.
TEST(Automation, TheViewerShowsAFileAndAListReturnsTheChosenLine) {
  Running r;
  ASSERT_TRUE(r.Ready());
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  const std::string text = r.Home.file("view.txt");
  quvtest::WriteWholeFile(text, "first line\r\nSecond Line with a mark\r\nthird line\r\n");

  // View mode: modeless; the buffer commands take --memo.
  ASSERT_EQ(r.Ctl({"run", "memo-open", q(text), "--caption", "A file"}).Code, 0);
  EXPECT_EQ(r.Ctl({"screen", "--memo"}).Out, "first line\nSecond Line with a mark\nthird line\n");
  EXPECT_EQ(r.Ctl({"run", "find-first", "mark", "--memo"}).Out, "1 20\n");
  // A new text starts from the first line again; without one, the last.
  EXPECT_EQ(r.Ctl({"run", "find-next", "LINE", "--memo"}).Out, "0 7\n");
  EXPECT_EQ(r.Ctl({"run", "find-next", "--memo"}).Out, "1 8\n");
  ASSERT_EQ(r.Ctl({"run", "select", "0:7", "1:6", "--memo"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "selection", "--memo"}).Out, "line\r\nSecond\r\n");
  ASSERT_EQ(r.Ctl({"run", "copy", "--memo"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "line\r\nSecond\r\n");
  // The screen's own selection is another one.
  EXPECT_EQ(r.Ctl({"run", "selection"}).Code, 1);
  // Print from the viewer: its lines, not the screen's.
  const std::string pdf = r.Home.file("memo.pdf");
  const Result printed = r.Ctl({"run", "print", "--pdf", q(pdf), "--memo"});
  EXPECT_EQ(printed.Code, 0) << printed.Err;
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"), {q(pdf), QStringLiteral("-")});
  ASSERT_TRUE(pdftotext.waitForFinished(20000));
  const std::string pages = pdftotext.readAllStandardOutput().toStdString();
  EXPECT_TRUE(Has(pages, "Second Line with a mark")) << pages;
  EXPECT_FALSE(Has(pages, "Logged in at")) << pages;
  // Paste to Disk from the viewer appends over a final Ctrl-Z.
  const std::string log = r.Home.file("memo.log");
  quvtest::WriteWholeFile(log, std::string("before\r\n\x1a"));
  ASSERT_EQ(r.Ctl({"run", "memo-paste-to-disk", q(log), "--append"}).Code, 0);
  EXPECT_EQ(quvtest::ReadWholeFile(log), "before\r\nline\r\nSecond\r\n");
  EXPECT_EQ(r.Ctl({"run", "clipboard-get"}).Out, "");
  ASSERT_EQ(r.Ctl({"run", "memo-close"}).Code, 0);
  EXPECT_EQ(r.Ctl({"screen", "--memo"}).Out, "");
  EXPECT_TRUE(Has(r.Ctl({"run", "selection", "--memo"}).Err, "The viewer is not open"));

  // List mode: modal. The command returns once the list shows; meanwhile
  // only the viewer's commands, clipboard-* and quit are taken.
  ASSERT_EQ(r.Ctl({"run", "memo-open", q(text), "--list"}).Code, 0);
  EXPECT_EQ(r.Ctl({"screen", "--memo"}).Out, "first line\nSecond Line with a mark\nthird line\n");
  const Result busy = r.Ctl({"run", "select-all"});
  EXPECT_EQ(busy.Code, 1);
  EXPECT_TRUE(Has(busy.Err, "busy: a dialog is open")) << busy.Err;
  EXPECT_EQ(r.Ctl({"run", "find-first", "third", "--memo"}).Out, "2 1\n");
  EXPECT_EQ(r.Ctl({"run", "clipboard-set", "still here"}).Code, 0);
  const Result chosen = r.Ctl({"run", "memo-choose", "-2"});
  EXPECT_EQ(chosen.Code, 0) << chosen.Err;
  EXPECT_EQ(chosen.Out, "Second Line with a mark\n");
  EXPECT_EQ(r.Ctl({"screen", "--memo"}).Out, "");
  EXPECT_EQ(r.Ctl({"run", "select-all"}).Code, 0);
  // Esc (memo-close) leaves a list without a choice.
  ASSERT_EQ(r.Ctl({"run", "memo-open", q(text), "--list"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "memo-close"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "memo-choose", "0"}).Code, 1);
  const Result missing = r.Ctl({"run", "memo-open", q(r.Home.file("not-there.txt"))});
  EXPECT_EQ(missing.Code, 1);
}

// A folder is no file to view; a file cut short while the viewer shows it
// is told in a box that waits for the user; opening it again shows it as
// it is now.
TEST(Automation, TheViewerRefusesAFolderAndTellsWhenItsFileChanged) {
  Running r;
  ASSERT_TRUE(r.Ready());
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  const Result folder = r.Ctl({"run", "memo-open", q(r.Home.path())});
  EXPECT_EQ(folder.Code, 1);
  EXPECT_TRUE(Has(folder.Err, "is a folder")) << folder.Err;
  EXPECT_EQ(r.Ctl({"screen", "--memo"}).Out, "");

  const std::string text = r.Home.file("changing.txt");
  quvtest::WriteWholeFile(text, "alpha line\r\nbeta line\r\ngamma line\r\n");
  ASSERT_EQ(r.Ctl({"run", "memo-open", q(text)}).Code, 0);
  EXPECT_EQ(r.Ctl({"screen", "--memo"}).Out, "alpha line\nbeta line\ngamma line\n");
  EXPECT_EQ(OpenBox(r), "");
  ASSERT_EQ(::truncate(text.c_str(), 4), 0);
  ASSERT_TRUE(WaitFor([&] { return Has(OpenBox(r), "changing.txt"); })) << "no box for the user";
  const std::string box = OpenBox(r);
  EXPECT_TRUE(Has(box, "was made shorter")) << box;
  EXPECT_EQ(r.Ctl({"box", "--ok"}).Code, 0);
  // Told once, not at every look.
  QThread::msleep(400);
  EXPECT_EQ(OpenBox(r), "");
  quvtest::WriteWholeFile(text, "delta line\r\n");
  ASSERT_EQ(r.Ctl({"run", "memo-open", q(text)}).Code, 0);
  EXPECT_EQ(r.Ctl({"screen", "--memo"}).Out, "delta line\n");
  QThread::msleep(400);
  EXPECT_EQ(OpenBox(r), "");
  EXPECT_EQ(r.Ctl({"run", "memo-close"}).Code, 0);
}

// Bookmarks and tab stops through quvctl.
TEST(Automation, BookmarksListJumpAndDeleteAndTabStopsReachTheTerminalAndTheSettings) {
  Running r;
  ASSERT_TRUE(r.Ready());
  r.Send("BOOK one\r\nBOOK two\r\nBOOK three\r\n");
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"screen", "--buffer"}).Out, "BOOK three\n"); }));
  const Result none = r.Ctl({"run", "bookmark-add", "nothing"});
  EXPECT_EQ(none.Code, 1);
  EXPECT_TRUE(Has(none.Err, "No Marked Lines")) << none.Err;
  // Dragged upwards from "three" to "one" (lines -4 .. -2 from the end).
  ASSERT_EQ(r.Ctl({"run", "select", "-2:3", "-4:6"}).Code, 0);
  const std::string selRow = r.Ctl({"run", "bookmarks"}).Out;
  EXPECT_TRUE(Has(selRow, "\tMarked Lines\tone\n")) << selRow;
  ASSERT_EQ(r.Ctl({"run", "bookmark-add", "first"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "select-lines", "-3", "-3"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "bookmark-add", "second"}).Code, 0);
  const std::string rows = r.Ctl({"run", "bookmarks"}).Out;
  // Row 1 the (now empty) selection, then the bookmarks in order.
  std::vector<std::string> lines;
  for (size_t at = 0, lf; (lf = rows.find('\n', at)) != std::string::npos; at = lf + 1)
    lines.push_back(rows.substr(at, lf - at));
  ASSERT_EQ(lines.size(), 3u) << rows;
  EXPECT_EQ(lines[0], "\tNo Marked Lines\t");
  EXPECT_EQ(lines[1].substr(10), "\tfirst\tone");
  EXPECT_EQ(lines[2].substr(10), "\tsecond\tBOOK two");
  EXPECT_EQ(r.Ctl({"run", "bookmark-goto", "2"}).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "bookmark-goto", "1"}).Code, 1);   // no selection
  EXPECT_EQ(r.Ctl({"run", "bookmark-delete", "1"}).Code, 1);  // not a bookmark
  EXPECT_EQ(r.Ctl({"run", "bookmark-delete", "2"}).Code, 0);
  EXPECT_TRUE(Has(r.Ctl({"run", "bookmarks"}).Out, "\tsecond\tBOOK two\n"));
  EXPECT_FALSE(Has(r.Ctl({"run", "bookmarks"}).Out, "first"));
  EXPECT_EQ(r.Ctl({"run", "bookmark-window", "on"}).Code, 0);
  EXPECT_TRUE(Has(r.Ctl({"commands"}).Out, "bookmark-window\tenabled\ton\n"));
  EXPECT_EQ(r.Ctl({"run", "bookmark-window", "off"}).Code, 0);

  // Tab stops: the defaults, a refused column changes nothing, a set stop
  // is where the host's TAB goes, and the saved settings keep it.
  std::string defaults;
  for (int c = 9; c <= 129; c += 8) defaults += (defaults.empty() ? "" : " ") + std::to_string(c);
  EXPECT_EQ(r.Ctl({"run", "tab-stops"}).Out, defaults + "\n");
  const Result bad = r.Ctl({"run", "tab-stops", "set", "5", "133"});
  EXPECT_EQ(bad.Code, 1);
  EXPECT_EQ(r.Ctl({"run", "tab-stops"}).Out, defaults + "\n");
  EXPECT_EQ(r.Ctl({"run", "tab-stops", "set", "5"}).Out, "5 " + defaults + "\n");
  EXPECT_EQ(r.Ctl({"run", "tab-stops", "reset", "9"}).Out, "5 " + defaults.substr(2) + "\n");
  r.Send("\tTABBED\r\n");
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"screen", "--buffer"}).Out, "    TABBED\n"); }));
  EXPECT_FALSE(Has(r.Ctl({"screen", "--buffer"}).Out, "     TABBED"));
  ASSERT_EQ(r.Ctl({"run", "save-settings", r.Home.file("tabs").c_str()}).Code, 0);
  TSettingsRec saved;
  ReadSettingsFile(r.Home.file("tabs.QSE"), saved);
  EXPECT_EQ(saved.TabStops[4], 1);
  EXPECT_EQ(saved.TabStops[8], 0);
  EXPECT_EQ(saved.TabStops[16], 1);

  // The dialog: the command returns once it shows; meanwhile other
  // commands wait, and tab-stops acts on it as OK.
  ASSERT_EQ(r.Ctl({"run", "tabs"}).Code, 0);
  const Result busy = r.Ctl({"run", "select-all"});
  EXPECT_EQ(busy.Code, 1);
  EXPECT_TRUE(Has(busy.Err, "busy: a dialog is open")) << busy.Err;
  EXPECT_EQ(r.Ctl({"run", "tab-stops", "set", "9"}).Out, "5 " + defaults + "\n");
  EXPECT_TRUE(WaitFor([&] { return r.Ctl({"run", "select-all"}).Code == 0; }));
}

// The FTP dialog from a script: opened with the settings' fields (the
// password from standard input), logged in against a loopback FTP server,
// files both ways, refusals with their reasons; other commands wait while it
// is open, and SIGTERM with it open still ends the program in order.
TEST(Automation, FtpDialogThroughQuvctl) {
  quvtest::FtpPeer peer("unix");
  ASSERT_NE(peer.Port, 0);
  quvtest::WriteWholeFile(peer.Root.file("remote.txt"), "from the server\n");
  Running r([&](TSettingsRec& s) {
    s.FtpHostName.assign(peer.Host().toStdString());
    s.FtpUserName.assign("user");
    s.FtpPassword.assign("not-this-one");
  });
  ASSERT_TRUE(r.Ready());
  TempDir local;
  quvtest::WriteWholeFile(local.file("local.txt"), "from the client\n");

  const Result closed = r.Ctl({"run", "ftp-status"});
  EXPECT_EQ(closed.Code, 1);
  EXPECT_TRUE(Has(closed.Err, "the FTP dialog is not open")) << closed.Err;
  const std::string commands = r.Ctl({"commands"}).Out;
  for (const char* id : {"ftp-send\tenabled", "ftp-receive\tenabled", "ftp-open\t", "ftp-wait\t", "ftp-queue-send\t"})
    EXPECT_TRUE(Has(commands, id)) << id;

  {
    QProcess open;
    open.setProcessEnvironment(r.Env());
    open.start(QStringLiteral(QUV_BIN_DIR "/quvctl"), {"run", "ftp-open", "--password-stdin"});
    open.write("secret\n");
    open.closeWriteChannel();
    ASSERT_TRUE(open.waitForFinished(20000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
  }
  const Result busy = r.Ctl({"run", "about"});
  EXPECT_EQ(busy.Code, 1);
  EXPECT_TRUE(Has(busy.Err, "busy: a dialog is open")) << busy.Err;
  EXPECT_EQ(r.Ctl({"status"}).Code, 0);
  const Result twice = r.Ctl({"run", "ftp-open"});
  EXPECT_EQ(twice.Code, 1);
  EXPECT_TRUE(Has(twice.Err, "the FTP dialog is open already")) << twice.Err;
  const Result notConnected = r.Ctl({"run", "ftp-start"});
  EXPECT_EQ(notConnected.Code, 1);
  EXPECT_TRUE(Has(notConnected.Err, "not connected")) << notConnected.Err;

  ASSERT_EQ(r.Ctl({"run", "ftp-connect"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  EXPECT_EQ(r.Ctl({"run", "ftp-remote"}).Out, "remote.txt\n");
  const Result notListed = r.Ctl({"run", "ftp-queue-receive", "missing.txt"});
  EXPECT_EQ(notListed.Code, 1);
  EXPECT_TRUE(Has(notListed.Err, "not listed: missing.txt")) << notListed.Err;

  ASSERT_EQ(r.Ctl({"run", "ftp-local", QString::fromStdString(local.path())}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-queue-send", "local.txt"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-queue-receive", "remote.txt"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-start", "--binary"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);
  const Result transfers = r.Ctl({"run", "ftp-transfers"});
  EXPECT_TRUE(Has(transfers.Out, "SND : " + local.path() + "local.txt   0000000016\n   226")) << transfers.Out;
  EXPECT_TRUE(Has(transfers.Out, "RCV : remote.txt   0000000016\n   226")) << transfers.Out;
  EXPECT_EQ(quvtest::ReadWholeFile(peer.Root.file("local.txt")), "from the client\n");
  EXPECT_EQ(quvtest::ReadWholeFile(local.file("remote.txt")), "from the server\n");
  ASSERT_EQ(r.Ctl({"run", "ftp-command", "SITE", "HELP"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait"}, 70000).Code, 0);
  const Result status = r.Ctl({"run", "ftp-status"});
  EXPECT_TRUE(Has(status.Out, "EXEC : SITE HELP\n")) << status.Out;
  EXPECT_TRUE(Has(status.Out, "Execute : 214")) << status.Out;
  EXPECT_FALSE(Has(status.Out, "secret"));

  // SIGTERM with the dialog open: the program saves and ends; the settings
  // keep their own FTP password.
  const QString settings = QString::fromStdString(r.Home.file("QuvWin32.qse"));
  QFile::remove(settings);
  ::kill(static_cast<pid_t>(r.Program.processId()), SIGTERM);
  ASSERT_TRUE(r.Program.waitForFinished(20000));
  EXPECT_EQ(r.Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(r.Program.exitCode(), 0);
  TSettingsRec saved;
  ReadSettingsFile(settings.toStdString(), saved);
  EXPECT_EQ(saved.FtpPassword.str(), "not-this-one");
}

namespace {

// quvctl as a user runs it at a terminal: standard output and error on a
// pseudo terminal in raw mode, so that each byte it writes arrives as it is.
// What the terminal got, and the exit code.
Result CtlOnTerminal(Running& r, const QStringList& args) {
  std::vector<std::string> argText = {QUV_BIN_DIR "/quvctl"}, envText;
  for (const QString& a : args) argText.push_back(a.toStdString());
  for (const QString& e : r.Env().toStringList()) envText.push_back(e.toStdString());
  std::vector<char*> argv, envp;
  for (std::string& a : argText) argv.push_back(a.data());
  for (std::string& e : envText) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  Result res;
  if (pid < 0) return res;
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the terminal's last writer has gone
    res.Out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  res.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  return res;
}

// The control bytes in what a terminal got (TAB and LF are the lines' own).
std::string ControlBytes(const std::string& text) {
  std::string found;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 32 && b != '\t' && b != '\n') || (b >= 127 && b < 160)) found += std::to_string(b) + " ";
  }
  return found;
}

}  // namespace

// A server's names and replies reach the user's terminal with their control
// characters escaped: no retitled window, no colours, no overwritten line.
TEST(Automation, WhatAnFtpServerSendsReachesTheTerminalEscaped) {
  quvtest::FtpPeer peer("terminal");
  ASSERT_NE(peer.Port, 0);
  Running r([&](TSettingsRec& s) {
    s.FtpHostName.assign(peer.Host().toStdString());
    s.FtpUserName.assign("user");
    s.FtpPassword.assign("secret");
  });
  ASSERT_TRUE(r.Ready());
  ASSERT_EQ(r.Ctl({"run", "ftp-open"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-connect"}).Code, 0);
  ASSERT_EQ(r.Ctl({"run", "ftp-wait", "--seconds", "60"}, 70000).Code, 0);

  const Result remote = CtlOnTerminal(r, {"run", "ftp-remote"});
  EXPECT_EQ(remote.Code, 0) << remote.Out;
  EXPECT_EQ(ControlBytes(remote.Out), "") << remote.Out;
  EXPECT_EQ(remote.Out,
            "esc \\x1b]0;PWNED\\x07 \\x1b[31m red.txt\n"
            "nul\\x00name.txt\n"
            "bare\\x0dcr.txt\n"
            "del\\x7f bs\\x08 back\\slash.txt\n"
            "plain.txt\n");
  const Result status = CtlOnTerminal(r, {"run", "ftp-status"});
  EXPECT_EQ(status.Code, 0) << status.Out;
  EXPECT_EQ(ControlBytes(status.Out), "") << status.Out;
  EXPECT_TRUE(Has(status.Out, "List : -rw-r--r--   1 o g 5 Jan 01 10:00 esc \\x1b]0;PWNED\\x07 \\x1b[31m red.txt\n"))
      << status.Out;
  EXPECT_TRUE(Has(status.Out, "]0;BANNER")) << status.Out;
  // Each listed name, whatever it carries, prints on a line of its own and
  // is taken back as printed.
  std::vector<std::string> names;
  for (size_t at = 0, lf; (lf = remote.Out.find('\n', at)) != std::string::npos; at = lf + 1)
    names.push_back(remote.Out.substr(at, lf - at));
  for (const std::string& name : names) {
    const Result queued = r.Ctl({"run", "ftp-queue-receive", QString::fromStdString(name)});
    EXPECT_EQ(queued.Code, 0) << name << ": " << queued.Err;
  }
  // A refusal quoting a name says so on standard error, escaped too.
  const Result refused = CtlOnTerminal(r, {"run", "ftp-cd", "no\\x1b[2Jsuch"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_EQ(ControlBytes(refused.Out), "") << refused.Out;
  EXPECT_TRUE(Has(refused.Out, "not listed: DIR : no\\x1b[2Jsuch\n")) << refused.Out;
  // The host's screen: its C1 controls are escaped, its Latin-1 text stays.
  const std::string line = "SCREEN \x85|\x9b" + std::string("31m|\x90|caf\xe9|\\x41");
  r.Send(QByteArray::fromStdString(line + "\r\n"));
  ASSERT_TRUE(r.BufferHas("SCREEN"));
  const Result screen = CtlOnTerminal(r, {"screen"});
  EXPECT_EQ(ControlBytes(screen.Out), "") << screen.Out;
  EXPECT_TRUE(Has(screen.Out, "\nSCREEN \\x85|\\x9b31m|\\x90|caf\xe9|\\\\x41\n")) << screen.Out;
  EXPECT_TRUE(Has(CtlOnTerminal(r, {"screen", "--raw"}).Out, "\n" + line + "\n"));
  // Asked for, the bytes come as they are.
  const Result raw = CtlOnTerminal(r, {"--raw", "run", "ftp-remote"});
  EXPECT_TRUE(Has(raw.Out, "esc \x1b]0;PWNED\x07 \x1b[31m red.txt\n")) << raw.Out;
  EXPECT_EQ(r.Ctl({"run", "ftp-close"}).Code, 0);
}

// The day file is written as the lines arrive: a program killed mid-run
// finds them at its next start, in order and once each; an orderly end
// leaves exactly the buffer in the file.
TEST(Automation, AKilledProgramFindsItsLinesInTheDayFileAtTheNextStart) {
  Running r;
  ASSERT_TRUE(r.Ready());
  constexpr int kLines = 200000;
  for (int from = 1; from <= kLines; from += 10000) {
    QByteArray chunk;
    for (int i = from; i < from + 10000; ++i) chunk += QByteArray("NUMBERED ") + QByteArray::number(i) + "\r\n";
    r.Send(chunk);
  }
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"screen"}).Out, "NUMBERED 200000\n"); }, 240000));
  // More than two seconds before the kill: on the disk.
  QThread::msleep(2500);
  ::kill(static_cast<pid_t>(r.Program.processId()), SIGKILL);
  ASSERT_TRUE(r.Program.waitForFinished(10000));
  // The next start, on the same program folder.
  r.Program.start(QStringLiteral(QUV_BIN_DIR "/QuvWin32"), {});
  ASSERT_TRUE(r.Program.waitForStarted(10000));
  ASSERT_TRUE(r.Server.waitForNewConnection(15000));
  r.Host = r.Server.nextPendingConnection();
  ASSERT_TRUE(r.Ready());
  // The start loads the file, then says when it logged in (again).
  std::string buffer;
  ASSERT_TRUE(WaitFor(
      [&] {
        buffer = r.Ctl({"screen", "--buffer"}).Out;
        const size_t first = buffer.find("Logged in at");
        return first != std::string::npos && buffer.find("Logged in at", first + 1) != std::string::npos;
      },
      30000));
  int expected = 1;
  for (size_t at = 0, lf; (lf = buffer.find('\n', at)) != std::string::npos; at = lf + 1) {
    const std::string line = buffer.substr(at, lf - at);
    if (line.rfind("NUMBERED ", 0) != 0) continue;
    ASSERT_EQ(line, "NUMBERED " + std::to_string(expected)) << "lines in order, none twice";
    ++expected;
  }
  // Only the screen's last rows may be missing.
  EXPECT_GE(expected - 1, kLines - 60);

  // An orderly end: the day file is the buffer, line for line.
  r.Send("AFTER THE RESTART\r\n");
  ASSERT_TRUE(WaitFor([&] { return Has(r.Ctl({"screen"}).Out, "AFTER THE RESTART\n"); }));
  const std::string before = r.Ctl({"screen", "--buffer"}).Out;
  ::kill(static_cast<pid_t>(r.Program.processId()), SIGTERM);
  ASSERT_TRUE(r.Program.waitForFinished(20000));
  const QStringList days = QDir(QString::fromStdString(r.Home.path())).entryList({QStringLiteral("*.sbf")});
  ASSERT_EQ(days.size(), 1) << days.join(',').toStdString();
  const std::string raw = quvtest::ReadWholeFile(r.Home.path() + days[0].toStdString());
  std::string file;
  file.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) file += raw[i];
  EXPECT_EQ(file, before);
}
