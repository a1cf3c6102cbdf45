// The program as a whole: started as a process under the offscreen
// platform, ended with SIGTERM, judged by the files it leaves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>

#include <atomic>
#include <chrono>
#include <thread>

#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::TempDir;

namespace {

// QUV_BIN_DIR is a string-literal macro joined to the file name by literal concatenation.
QString ProgramPath() { return QStringLiteral(QUV_BIN_DIR "/QuvWin32"); }

// The names in the home matching QuvWin*.sbf, sorted by name; the tests count them to see how many
// day screen files exist.
QStringList ScreenFiles(const std::string& home) {
  return QDir(QString::fromStdString(home)).entryList({QStringLiteral("QuvWin*.sbf")}, QDir::Files, QDir::Name);
}

// Waits (bounded) until cond holds.
template <class F>
bool WaitFor(F cond, int ms) {
  // Checks every 50 ms, plus once more after the last sleep, so a condition that turns true at the
  // deadline still counts. With ms 15000 that is 300 checks in the loop and one after.
  for (int waited = 0; waited < ms; waited += 50) {
    if (cond()) return true;
    QThread::msleep(50);
  }
  return cond();
}

// Owns the QProcess, whose destructor kills a process that is still running.
struct Program {
  QProcess Process;
  // The offscreen platform lets the program build its window without a display, and QUVWIN32_HOME
  // points it at the test's directory. The program's stderr goes to the test's stderr.
  explicit Program(const std::string& home, const QStringList& args = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUVWIN32_HOME"), QString::fromStdString(home));
    Process.setProcessEnvironment(env);
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(ProgramPath(), args);
  }
  bool Started() { return Process.waitForStarted(10000); }
  // SIGTERM, then the exit code (-1 when it did not end in time).
  int Terminate() {
    ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
    // The program gets 20 s to end after SIGTERM; otherwise it is killed and -1 is returned.
    if (!Process.waitForFinished(20000)) {
      Process.kill();
      Process.waitForFinished(5000);
      return -1;
    }
    // -2 marks an abnormal exit such as a crash, so only a clean exit can equal the 0 the tests
    // expect.
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -2;
  }
};

}  // namespace

TEST(Program, SigtermSavesDefaultSettingsAndTheDayScreenFile) {
  TempDir home;
  Program p(home.path());
  ASSERT_TRUE(p.Started());
  // The day's screen file appears while the window is being built.
  ASSERT_TRUE(WaitFor([&] { return !ScreenFiles(home.path()).isEmpty(); }, 15000));
  // The pause lets the start go on past the file's creation before SIGTERM is sent.
  QThread::msleep(300);
  EXPECT_EQ(p.Terminate(), 0);

  TSettingsRec saved = DefaultSettings();
  ASSERT_TRUE(ReadSettingsFile(home.file("QuvWin32.qse"), saved).ok());
  TSettingsRec expected = DefaultSettings();
  // Geometry is copied from the saved record, so the encoded comparison checks every other field
  // against the defaults.
  expected.WindowLeft = saved.WindowLeft;
  expected.WindowTop = saved.WindowTop;
  expected.WindowWidth = saved.WindowWidth;
  expected.WindowHeight = saved.WindowHeight;
  EXPECT_EQ(EncodeSettings(saved), EncodeSettings(expected));

  const QStringList files = ScreenFiles(home.path());
  ASSERT_EQ(files.size(), 1);
  EXPECT_FALSE(files[0].contains(QChar('/')));
  const std::string text = quvtest::ReadWholeFile(home.file(files[0].toStdString()));
  EXPECT_NE(text.find("Logged in at : "), std::string::npos);
  // No temporary save file is left behind.
  EXPECT_TRUE(QDir(QString::fromStdString(home.path())).entryList({QStringLiteral("*.@#@")}).isEmpty());
}

TEST(Program, SecondInstanceOfTheDayTakesTheSuffix00AndBothKeepTheirLines) {
  TempDir home;
  // Two processes share one home; the second finds the day's file already taken.
  Program first(home.path());
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitFor([&] { return ScreenFiles(home.path()).size() == 1; }, 15000));
  QThread::msleep(300);
  Program second(home.path());
  ASSERT_TRUE(second.Started());
  ASSERT_TRUE(WaitFor([&] { return ScreenFiles(home.path()).size() == 2; }, 15000));
  QThread::msleep(300);
  // Both close at once.
  ::kill(static_cast<pid_t>(first.Process.processId()), SIGTERM);
  // first gets SIGTERM just before second, so both shut down together; first's exit is then
  // awaited on its own.
  EXPECT_EQ(second.Terminate(), 0);
  EXPECT_TRUE(first.Process.waitForFinished(20000));
  EXPECT_EQ(first.Process.exitCode(), 0);

  const QStringList files = ScreenFiles(home.path());
  ASSERT_EQ(files.size(), 2);
  // "QuvWin<date>.sbf" and "QuvWin<date>00.sbf": the longer name has the suffix.
  const QString plain = files[0].size() < files[1].size() ? files[0] : files[1];
  const QString suffixed = files[0].size() < files[1].size() ? files[1] : files[0];
  // For QuvWin<date>.sbf, left(size-4) drops .sbf and appending 00.sbf gives QuvWin<date>00.sbf.
  EXPECT_EQ(suffixed, plain.left(plain.size() - 4) + QStringLiteral("00.sbf"));
  for (const QString& f : files) {
    const std::string text = quvtest::ReadWholeFile(home.file(f.toStdString()));
    EXPECT_NE(text.find("Logged in at : "), std::string::npos) << f.toStdString();
  }
}

TEST(Program, ASecondRunOfTheDayStartsWithTheSavedLines) {
  TempDir home;
  // Both runs use the same home and so the same day file, which must end with two login lines.
  for (int run = 0; run < 2; ++run) {
    Program p(home.path());
    ASSERT_TRUE(p.Started());
    ASSERT_TRUE(WaitFor([&] { return !ScreenFiles(home.path()).isEmpty(); }, 15000));
    QThread::msleep(500);
    ASSERT_EQ(p.Terminate(), 0);
  }
  const QStringList files = ScreenFiles(home.path());
  ASSERT_EQ(files.size(), 1);
  const std::string text = quvtest::ReadWholeFile(home.file(files[0].toStdString()));
  size_t first = text.find("Logged in at : ");
  ASSERT_NE(first, std::string::npos);
  // Searching again from just past the first hit finds the second run's login line.
  EXPECT_NE(text.find("Logged in at : ", first + 1), std::string::npos);
}

TEST(Program, NetworkAtStartKeepsWhatThePeerSentInTheDayScreenFile) {
  TempDir home;
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  // The settings written before the start make the program connect to this server as it starts.
  ASSERT_EQ(WriteSettingsFile(home.file("QuvWin32.qse"), quvtest::LoopbackHostSettings(server.serverPort())), 0u);
  Program p(home.path());
  ASSERT_TRUE(p.Started());
  ASSERT_TRUE(server.waitForNewConnection(15000));
  QTcpSocket* peer = server.nextPendingConnection();
  std::string sent;
  for (int i = 0; i < 500; ++i) sent += "SWITCH LINE " + std::to_string(i) + "\r\n";
  peer->write(sent.data(), static_cast<qint64>(sent.size()));
  peer->waitForBytesWritten(5000);
  // One second for the 500 lines to arrive and be stored before SIGTERM.
  QThread::msleep(1000);
  EXPECT_EQ(p.Terminate(), 0);
  const QStringList files = ScreenFiles(home.path());
  ASSERT_EQ(files.size(), 1);
  const std::string text = quvtest::ReadWholeFile(home.file(files[0].toStdString()));
  EXPECT_NE(text.find("SWITCH LINE 0\r\n"), std::string::npos);
  EXPECT_NE(text.find("SWITCH LINE 499\r\n"), std::string::npos);
  // The session was up at exit: the next start connects again.
  TSettingsRec saved = DefaultSettings();
  ASSERT_TRUE(ReadSettingsFile(home.file("QuvWin32.qse"), saved).ok());
  EXPECT_EQ(saved.ConnectNetworkAtStart, 1);
}

TEST(Program, SigtermDuringBulkNetworkInputEndsInOrder) {
  TempDir home;
  // A peer on its own thread that sends switch output without pause.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // addr is zeroed, so port 0 lets the kernel pick a free port, which getsockname then reads back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(::listen(listener, 1), 0);
  TSettingsRec s = DefaultSettings();
  s.HostName.assign("127.0.0.1");
  s.PortIndex = 6;
  s.TelnetPort = ntohs(addr.sin_port);
  s.ConnectNetworkAtStart = 1;
  ASSERT_EQ(WriteSettingsFile(home.file("QuvWin32.qse"), s), 0u);
  std::atomic<bool> stop{false};
  // The peer runs on its own thread because the main thread blocks in Terminate while data must
  // keep flowing.
  std::thread peer([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::string block;
    // A block of 2000 lines is sent again and again until stop is set or 60 s pass.
    for (int i = 0; i < 2000; ++i) block += "00A0B0  0000 1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE in the test process; a failed
      // send ends the loop.
      if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(fd);
  });
  Program p(home.path());
  ASSERT_TRUE(p.Started());
  QThread::msleep(3000);  // well inside the flood
  const int code = p.Terminate();
  // stop is set only after the program has ended, so the flood lasts through the whole shutdown;
  // join waits for the peer to close.
  stop = true;
  peer.join();
  ::close(listener);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ScreenFiles(home.path()).size(), 1);
}

namespace {

// A program started with a network session to the test's host.
struct HostedProgram {
  QTcpServer Server;
  std::unique_ptr<Program> P;
  QTcpSocket* Host = nullptr;
  // The settings are written before the program starts, then the connection is awaited for up to
  // 15 s. Host stays null if either step fails, and each test checks that before sending.
  explicit HostedProgram(const TempDir& home) {
    Server.listen(QHostAddress::LocalHost);
    EXPECT_EQ(WriteSettingsFile(home.file("QuvWin32.qse"), quvtest::LoopbackHostSettings(Server.serverPort())), 0u);
    P = std::make_unique<Program>(home.path());
    if (P->Started() && Server.waitForNewConnection(15000)) Host = Server.nextPendingConnection();
  }
  // Blocks for up to 5 s until the data has been written to the socket.
  void Send(const QByteArray& data) {
    Host->write(data);
    Host->waitForBytesWritten(5000);
  }
};

}  // namespace

TEST(Program, AHostsEraseLineCommandErasesTheRow) {
  TempDir home;
  HostedProgram h(home);
  ASSERT_NE(h.Host, nullptr);
  // The two bytes after ERASEME are given an explicit length of 2. The row holding ERASEME must be
  // missing from the day file while KEEP and AFTER stay.
  h.Send(QByteArray("KEEP\r\nERASEME") + QByteArray("\xFF\xF8", 2) + "\r\nAFTER\r\n");
  QThread::msleep(800);
  EXPECT_EQ(h.P->Terminate(), 0);
  const QStringList files = ScreenFiles(home.path());
  ASSERT_EQ(files.size(), 1);
  const std::string text = quvtest::ReadWholeFile(home.file(files[0].toStdString()));
  EXPECT_NE(text.find("KEEP\r\n"), std::string::npos);
  EXPECT_NE(text.find("AFTER\r\n"), std::string::npos);
  EXPECT_EQ(text.find("ERASEME"), std::string::npos);
}

TEST(Program, HelpAndVersionAnswerWithoutAWindow) {
  // Each option runs in its own empty home. It must exit with 0 and some standard output, leaving
  // neither a settings file nor a screen file.
  for (const char* option : {"--help", "--version"}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    TempDir home;
    env.insert(QStringLiteral("QUVWIN32_HOME"), QString::fromStdString(home.path()));
    p.setProcessEnvironment(env);
    p.start(ProgramPath(), {QString::fromLatin1(option)});
    ASSERT_TRUE(p.waitForFinished(10000)) << option;
    EXPECT_EQ(p.exitCode(), 0) << option;
    EXPECT_FALSE(p.readAllStandardOutput().isEmpty()) << option;
    // No start happened: no settings and no screen file were written.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home.file("QuvWin32.qse")))) << option;
    EXPECT_TRUE(ScreenFiles(home.path()).isEmpty()) << option;
  }
}

TEST(Program, AFailingScreenStoreIsReportedAndSigtermStillEndsInOrder) {
  TempDir home;
  // A first run makes the day's screen file; it is filled with more lines
  // than the screen has, so that the next run's screen rows live in it.
  {
    Program first(home.path());
    ASSERT_TRUE(first.Started());
    QThread::msleep(500);
    ASSERT_EQ(first.Terminate(), 0);
  }
  const QStringList files = ScreenFiles(home.path());
  ASSERT_EQ(files.size(), 1);
  const std::string dayFile = home.file(files[0].toStdString());
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "OLD LINE " + std::to_string(i) + "\r\n";
  // Overwriting replaces the first run's content. The settings file is removed next, so the final
  // check shows that the second run wrote it again.
  quvtest::WriteWholeFile(dayFile, lines);
  ::unlink(home.file("QuvWin32.qse").c_str());

  HostedProgram h(home);
  ASSERT_NE(h.Host, nullptr);
  QThread::msleep(800);
  // The file under the buffer loses its lines: reading them now fails
  // inside the receive path, while the host writes on the top rows.
  ASSERT_EQ(::truncate(dayFile.c_str(), 0), 0);
  h.Send("\x1b[1;1HX\x1b[2;1HY");
  QThread::msleep(800);
  // Reported (a box is open now), not ended.
  ASSERT_EQ(h.P->Process.state(), QProcess::Running);
  // SIGTERM still ends the process with 0 while the box is open, and the settings file is written
  // again.
  EXPECT_EQ(h.P->Terminate(), 0);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(home.file("QuvWin32.qse"))));
}

TEST(Program, SigtermWhileAStartBoxIsOpenEndsInOrder) {
  // A settings file that does not exist opens a box during the start.
  TempDir home;
  // The argument names a settings file to load at start.
  Program p(home.path(), {QStringLiteral("no-such-settings")});
  ASSERT_TRUE(p.Started());
  QThread::msleep(1000);
  // Still running after a second, so the start has not exited and the box is open when SIGTERM
  // arrives.
  ASSERT_EQ(p.Process.state(), QProcess::Running);
  EXPECT_EQ(p.Terminate(), 0);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(home.file("QuvWin32.qse"))));
  EXPECT_EQ(ScreenFiles(home.path()).size(), 1);
}
