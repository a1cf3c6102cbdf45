// PADS transfers of the assembled session with the switch's side played by
// tests/transfer/pads_peer.py: on a socat pty pair as the serial line, and
// on TCP (a plain port and a telnet port). Files go both ways in several
// sizes, with the basic and the improved protocol, with and without faults
// on the line; every file that arrives is compared byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <random>

#include "../session/LiveSession.h"
#include "serial/SocatPair.h"
#include "session/Control.h"
#include "transfer/ui/PadsForm.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace quv;
using namespace quvtest;

namespace {

std::string Bytes(size_t n, unsigned seed, bool manyFF = false) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(manyFF && i % 3 == 0 ? 0xFF : rng() & 0xFF);
  return s;
}

void Write(const std::string& path, const std::string& data) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data.data(), static_cast<qint64>(data.size()));
}

std::string Read(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// The names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const QString& n : QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden, QDir::Name))
    names.push_back(n.toStdString());
  return names;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

enum class TLine { Pty, Tcp, Telnet };

struct TRigOptions {
  TLine Line = TLine::Pty;
  bool Improved = false;  // the switch offers 1024-byte load and 256-byte get blocks
  std::vector<std::string> Faults;
  int Record = 100;
};

// The session, the peer and the PADS window (headless) after the login.
struct PadsRig {
  TempDir Store, Local;
  std::unique_ptr<SocatPair> Pair;
  std::unique_ptr<LiveSession> L;
  QProcess Peer;
  bool Ok = false;
  std::string Why;

  explicit PadsRig(const TRigOptions& o) {
    if (o.Line == TLine::Pty) {
      Pair = std::make_unique<SocatPair>();
      if (!Pair->ok()) return;
      qputenv("QUVWIN32_COM1", QByteArray::fromStdString(Pair->a()));
    }
    L = std::make_unique<LiveSession>();
    TSettingsRec& s = S().Settings;
    s.PadsDelay = 0;
    s.PadsRetries = 3;
    s.ImprovedProtocol = 1;
    s.Emulation = 0;  // KESTAL: PAD is a local command
    QStringList args{QStringLiteral(QUV_SOURCE_DIR "/tests/transfer/pads_peer.py"), "--store",
                     QString::fromStdString(Store.path()), "--record", QString::number(o.Record)};
    if (o.Improved)
      args << "--load-size"
           << "1024"
           << "--get-size"
           << "256";
    for (const std::string& f : o.Faults) args << "--fault" << QString::fromStdString(f);
    if (o.Line == TLine::Pty) {
      args << "--pty" << QString::fromStdString(Pair->b());
    } else {
      // A plain port is one of the well-known ports of the connection
      // settings: whois (43), which nothing on a test machine serves.
      args << "--listen" << (o.Line == TLine::Tcp ? "43" : "0");
      if (o.Line == TLine::Telnet) args << "--telnet";
    }
    Peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Peer.start(QStringLiteral("python3"), args);
    if (!Peer.waitForStarted(5000) || !Until([&] { return Peer.canReadLine(); }, 10000)) {
      Why = "the peer did not start";
      return;
    }
    const QByteArray first = Peer.readLine().trimmed();
    if (o.Line == TLine::Pty) {
      s.ComPort = 0;
      // 2 stop bits and hardware flow control: the window sets 1 stop bit
      // and no flow control for the transfer.
      s.DataBits = 4;
      s.StopBits = 2;
      s.FlowControl = 1;
      S().ConnectSerial();
      if (!S().SerialIsOpen()) {
        Why = "the serial line did not open";
        return;
      }
    } else {
      L->NetworkTo(static_cast<uint16_t>(first.mid(5).toInt()), o.Line == TLine::Telnet);
      if (o.Line == TLine::Tcp) s.PortIndex = 13;  // port 43, no telnet
      S().ConnectNetwork();
      if (!Until([&] { return S().NetworkConnected(); })) {
        Why = "no connection to port " + first.toStdString();
        return;
      }
    }
    Ok = true;
  }
  ~PadsRig() {
    if (Peer.state() != QProcess::NotRunning) {
      Peer.terminate();
      if (!Peer.waitForFinished(3000)) Peer.kill();
    }
    L.reset();
    qunsetenv("QUVWIN32_COM1");
  }
  TSession& S() { return L->S(); }
  TPads& P() { return *S().Pads; }

  // PAD, the switch's "PASSWORD:", the password: the window opens and links.
  bool Login() {
    L->Type("PAD\r");
    if (!Until([&] { return S().Engine.PadsReply.find("PASSWORD:") != std::string::npos; })) {
      Why = "no PASSWORD: state " + std::to_string(S().Engine.PadsState) + " reply /" + S().Engine.PadsReply + "/ " + L->Text();
      return false;
    }
    L->Type("SECRET\r");
    return Until([&] { return P().Idle(); }, 20000);
  }
  // A command line as typed in the window; true when it succeeded.
  bool Run(const std::string& line, int ms = 120000) {
    if (!P().Command(line)) return false;
    if (!Until([&] { return !P().Busy(); }, ms)) return false;
    return P().LastOk();
  }
  std::string Switch(int dev, int file) {
    return Store.file(std::to_string(dev) + "_" + std::to_string(file) + ".bin");
  }
  std::string Lines() {
    std::string all;
    for (const std::string& l : P().Status) all += l + "\n";
    return all;
  }
};

const size_t kSizes[] = {0, 1, 64, 100, 1000, 5000, 12345};

void WriteAndReadBack(PadsRig& r, bool manyFF) {
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  if (r.Pair) {
    // The transfer runs with 8 data bits, 1 stop bit, no parity, no flow control.
    EXPECT_EQ(r.S().Settings.DataBits, 4);
    EXPECT_EQ(r.S().Settings.StopBits, 0);
    EXPECT_EQ(r.S().Settings.FlowControl, 0);
    EXPECT_EQ(r.S().Engine.ReceiveMask, 255);
  }
  int file = 1;
  for (size_t size : kSizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string data = Bytes(size, static_cast<unsigned>(size) + 7, manyFF);
    const std::string up = r.Local.file("Up_" + std::to_string(size) + ".Bin");
    const std::string down = r.Local.file("Down_" + std::to_string(size) + ".Bin");
    Write(up, data);
    EXPECT_TRUE(r.Run("wri " + up + " 2," + std::to_string(file))) << r.Lines();
    EXPECT_EQ(Read(r.Switch(2, file)), data);
    EXPECT_TRUE(r.Run("REA 2," + std::to_string(file) + " " + down)) << r.Lines();
    EXPECT_EQ(Read(down), data);
    ++file;
  }
  EXPECT_TRUE(r.Run("EXIT"));
  EXPECT_EQ(r.S().Engine.PadsState, 0);
  EXPECT_FALSE(r.S().Engine.TransferActive);
  EXPECT_FALSE(r.L->View.PadsWindowShown);
}

}  // namespace

TEST(PadsLive, FilesOfEverySizeGoBothWaysOnTheSerialLineWithTheBasicProtocol) {
  PadsRig r({TLine::Pty, false, {}, 100});
  WriteAndReadBack(r, false);
  EXPECT_FALSE(r.P().ImprovedInForce);
  // The line settings came back after the transfer.
  EXPECT_EQ(r.S().Settings.StopBits, 2);
  EXPECT_EQ(r.S().Settings.FlowControl, 1);
}

TEST(PadsLive, FilesOfEverySizeGoBothWaysOnTheSerialLineWithTheImprovedProtocol) {
  PadsRig r({TLine::Pty, true, {}, 100});
  WriteAndReadBack(r, false);
}

TEST(PadsLive, TelnetPortKeepsFramesWith255Transparent) {
  PadsRig r({TLine::Telnet, true, {}, 100});
  WriteAndReadBack(r, true);
}

TEST(PadsLive, PlainTcpPortCarriesTheBasicProtocol) {
  PadsRig r({TLine::Tcp, false, {}, 64});
  if (r.Why == "the peer did not start") GTEST_SKIP() << "port 43 cannot be served here";
  WriteAndReadBack(r, true);
}

TEST(PadsLive, ReadSurvivesDamagedRefusedDroppedAndSlowReplies) {
  // A record length that does not divide the size; faults on several kinds
  // of request, each within the retries.
  PadsRig r({TLine::Pty,
             false,
             {"checksum@13#2", "length@13#4", "refuse@8#2", "drop@13#6", "slow@8#4", "status=7@13#8", "late@13#10",
              "late@8#6", "noise@13#12", "status=16@8#7"},
             100});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  const std::string data = Bytes(1234, 99);
  Write(r.Switch(3, 4), data);
  const std::string down = r.Local.file("faults.bin");
  EXPECT_TRUE(r.Run("REA 3,4 " + down)) << r.Lines();
  EXPECT_EQ(Read(down), data);
  const std::string lines = r.Lines();
  EXPECT_NE(lines.find("### ERROR ### CRC fault on reception   : tries = 1     "), std::string::npos) << lines;
  EXPECT_NE(lines.find("### ERROR ### Wrong msg length received: tries = 1     "), std::string::npos);
  EXPECT_NE(lines.find("### ERROR ### Header of CMD nacked"), std::string::npos);
  EXPECT_NE(lines.find("### ERROR ### Timeout on reception     : tries = 1     "), std::string::npos);
  EXPECT_NE(lines.find("### ERROR ### CRC error"), std::string::npos);
  // Reply code 16 (ios timeout) shows as a wrong block number.
  EXPECT_NE(lines.find("### ERROR ### Block No wrong"), std::string::npos);
  EXPECT_EQ(lines.find("IOS timeout error"), std::string::npos);
}

TEST(PadsLive, AnOpenReplyWithoutBlockLengthIsRefusedAndTheFileClosed) {
  PadsRig r({TLine::Pty, false, {}, 0});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  Write(r.Switch(1, 1), Bytes(10, 1));
  const std::string up = r.Local.file("up.bin");
  Write(up, "data");
  for (const std::string& line : {"REA 1,1 " + r.Local.file("down.bin"), "WRI " + up + " 1,2"}) {
    SCOPED_TRACE(line);
    r.P().Status.clear();
    EXPECT_FALSE(r.Run(line));
    const std::string lines = r.Lines();
    EXPECT_NE(lines.find("### ERROR ### Msg length error"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Closing file             : tries = 1"), std::string::npos) << lines;
  }
  EXPECT_FALSE(Exists(r.Local.file("down.bin")));
  EXPECT_EQ(Read(r.Switch(1, 2)), "");  // opened and closed, nothing written
}

TEST(PadsLive, WriteSurvivesFaultsWithTheImprovedProtocol) {
  PadsRig r({TLine::Pty, true, {"checksum@12#2", "drop@9#2", "length@12#5", "refuse@12#7"}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  const std::string data = Bytes(4321, 5);
  const std::string up = r.Local.file("up.bin");
  Write(up, data);
  EXPECT_TRUE(r.Run("WRI " + up + " 1,0AH")) << r.Lines();
  EXPECT_EQ(Read(r.Switch(1, 10)), data);
}

TEST(PadsLive, AFaultBeyondTheRetriesFailsTheReadAndLeavesNoShortFile) {
  PadsRig r({TLine::Pty, false, {"checksum@13#*"}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  Write(r.Switch(1, 1), Bytes(500, 1));
  const std::string down = r.Local.file("never.bin");
  EXPECT_FALSE(r.Run("REA 1,1 " + down));
  EXPECT_EQ(FilesIn(r.Local), std::vector<std::string>{});
  const std::string lines = r.Lines();
  EXPECT_NE(lines.find("### ERROR ### CRC fault on reception   : tries = 3     "), std::string::npos) << lines;
  // The window waits for the next command.
  EXPECT_EQ(r.P().Status.back(), pads::StatusLine(0));
  EXPECT_TRUE(r.P().Idle());
}

TEST(PadsLive, SwitchErrorsAndBadCommandsEndWithTheirTexts) {
  PadsRig r({TLine::Pty, false, {}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  struct Case {
    std::string Line, Expect;
  };
  const Case cases[] = {
      {"REA 9,9 " + r.Local.file("x.bin"), "?? Unsuccesfull open. Main code = 0A"},
      {"DEA 9,9", "?? Unsuccesfull deallocate. Main code = 0A"},
      {"WRI " + r.Local.file("absent.bin") + " 1,1", "?? File " + r.Local.file("absent.bin") + " does not exist"},
      {"REA X,1 a.bin", "?? Wrong logical device id /X/"},
      {"REA 1,Q a.bin", "?? Wrong logical file id /Q/"},
      {"DEA 12", "?? " + pads::StatusText(25) + " /12/"},
      {"HELLO", "?? Unrecognized command /HELLO/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_FALSE(r.Run(c.Line));
    EXPECT_NE(r.Lines().find(c.Expect), std::string::npos) << r.Lines();
  }
  // A deallocation asks with the switch's file name first.
  Write(r.Switch(4, 5), "x");
  EXPECT_TRUE(r.Run("dea 4,5"));
  EXPECT_FALSE(Exists(r.Switch(4, 5)));
  EXPECT_NE(r.Lines().find("Physical file name = TSA.D004.F00005  "), std::string::npos) << r.Lines();
}

TEST(PadsLive, TheStatusListOfALoginAndARead) {
  PadsRig r({TLine::Pty, false, {}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  const std::vector<std::string> login = {
      "Linking                  : tries = 1     ",
      "Pads Version   : 00000",
      "Blocksize Load : 64",
      "Blocksize Get  : 64",
      "New Protocol   : No",
      "Waiting for input" + std::string(38, ' '),
  };
  EXPECT_EQ(r.P().Status, login);
  EXPECT_EQ(r.P().StateText(), "Active");
  Write(r.Switch(1, 2), Bytes(150, 3));
  r.P().Status.clear();
  ASSERT_TRUE(r.Run("REA 1,2 " + r.Local.file("r.bin")));
  const std::vector<std::string> read = {
      "Opening file for reading : tries = 1     ", "Reading block    1      : tries = 1     ",
      "  Get block    1    : tries = 1     ",      "Reading block    2      : tries = 1     ",
      "  Get block    0    : tries = 1     ",      "Reading block    3      : tries = 1     ",
      "Closing file             : tries = 1     ", "Waiting for input" + std::string(38, ' '),
  };
  EXPECT_EQ(r.P().Status, read);
}

// A switch that sends a stale reply to an earlier get block, or marks a
// sub-block as the last one though more of the block follows, would make
// a file of another length: the bytes of each block must come to the
// length the read block reply announced, else the read fails and leaves
// nothing behind.
TEST(PadsLive, ABlockOfAnotherLengthThanAnnouncedFailsTheReadAndLeavesNoFile) {
  struct TCase {
    std::vector<std::string> Faults;
    bool Improved;
  };
  const TCase cases[] = {
      {{"stale@13#3"}, false},   // block 2 gets the last sub-block of block 1 again
      {{"early@13#1"}, false},   // the first sub-block of block 1 says it is the last
      {{"early@13#9"}, true},    // a 300-byte block ends after 64 bytes
      {{"stale@13#21"}, false},  // the 1-byte last block gets 36 bytes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Faults[0]);
    PadsRig r({TLine::Pty, c.Improved, c.Faults, 100});
    ASSERT_TRUE(r.Ok) << r.Why;
    ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
    const std::string data = Bytes(1001, 17);
    Write(r.Switch(2, 3), data);
    const std::string down = r.Local.file("down.bin");
    // As quvctl pads runs it: the answer of pads-result is its exit code.
    const TControlAnswer started = HandleControlRequest(r.S(), {"pads", "yes", "REA 2,3 " + down});
    ASSERT_EQ(started.Code, 0);
    ASSERT_TRUE(Until([&] { return !r.P().Busy(); }, 120000));
    const TControlAnswer result = HandleControlRequest(r.S(), {"pads-result", "0"});
    EXPECT_EQ(result.Code, 1) << Read(down).size();
    const std::string lines = r.Lines();
    EXPECT_NE(lines.find("### ERROR ### Msg length error"), std::string::npos) << lines;
    // The switch file was closed; nothing is left here.
    EXPECT_NE(lines.find("Closing file             : tries = 1"), std::string::npos) << lines;
    EXPECT_EQ(FilesIn(r.Local), std::vector<std::string>{});
    EXPECT_TRUE(r.P().Idle());
  }
}

// While a header waits for its ACK, a whole frame or a frame header with
// a bad length means the header was not taken: status 33, the next try.
TEST(PadsLive, AFrameWhereTheAckBelongsIsAHeaderNotTaken) {
  for (const char* fault : {"late@8#2", "badack@8#2"}) {
    SCOPED_TRACE(fault);
    PadsRig r({TLine::Pty, false, {fault}, 100});
    ASSERT_TRUE(r.Ok) << r.Why;
    ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
    const std::string data = Bytes(250, 4);
    Write(r.Switch(1, 1), data);
    const std::string down = r.Local.file("down.bin");
    EXPECT_TRUE(r.Run("REA 1,1 " + down)) << r.Lines();
    EXPECT_EQ(Read(down), data);
    const std::string lines = r.Lines();
    const size_t nacked = lines.find("### ERROR ### Header of CMD nacked");
    ASSERT_NE(nacked, std::string::npos) << lines;
    EXPECT_LT(lines.find("Reading block    2      : tries = 1"), nacked) << lines;
    EXPECT_EQ(lines.find("Reading block    1      : tries = 2"), std::string::npos) << lines;
  }
}

// The line to the switch goes in the middle of a read: the session ends at
// once (no time-outs and retries on a dead line), the window closes, the
// terminal takes the line's bytes again and the read leaves nothing.
TEST(PadsLive, TheLineLostInAReadEndsTheSessionAtOnce) {
  PadsRig r({TLine::Telnet, false, {"hangup@13#3"}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  Write(r.Switch(1, 1), Bytes(5000, 8));
  const uint64_t before = r.P().Finished();
  EXPECT_FALSE(r.Run("REA 1,1 " + r.Local.file("down.bin")));
  EXPECT_EQ(r.P().Finished(), before + 1);
  const std::string lines = r.Lines();
  EXPECT_NE(lines.find("?? The line to the switch is closed"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Timeout on reception"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Exiting"), std::string::npos) << lines;
  EXPECT_EQ(r.S().Engine.PadsState, 0);
  EXPECT_FALSE(r.S().Engine.TransferActive);
  EXPECT_EQ(r.S().Engine.PadsRing.Count, 0u);
  EXPECT_FALSE(r.P().WindowOpen());
  EXPECT_FALSE(r.L->View.PadsWindowShown);
  EXPECT_EQ(FilesIn(r.Local), std::vector<std::string>{});
}

// A link that fails leaves the window open; a new login takes it up again
// and links.
TEST(PadsLive, ANewLoginAfterAFailedLinkLinks) {
  PadsRig r({TLine::Pty, false, {"refuse@0#1", "refuse@0#2", "refuse@0#3"}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  EXPECT_FALSE(r.Login());
  ASSERT_TRUE(Until([&] { return !r.P().Busy(); }));
  EXPECT_EQ(r.S().Engine.PadsState, 0);
  EXPECT_TRUE(r.P().WindowOpen());
  EXPECT_NE(r.Lines().find("### ERROR ### Header of CMD nacked"), std::string::npos) << r.Lines();
  // Esc leaves the switch's PADS service for its prompt.
  r.L->Type("\x1b");
  ASSERT_TRUE(Until([&] { return r.L->Text().find("TSA<") != std::string::npos; })) << r.L->Text();
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  EXPECT_EQ(r.P().Status.front(), "Linking                  : tries = 1     ");
  EXPECT_EQ(r.P().StateText(), "Active");
  Write(r.Switch(1, 1), Bytes(100, 2));
  EXPECT_TRUE(r.Run("REA 1,1 " + r.Local.file("again.bin"))) << r.Lines();
  EXPECT_EQ(Read(r.Local.file("again.bin")), Bytes(100, 2));
}

// A read writes into a new file of its own (mode 0600) beside the target;
// a file that happens to be called NAME.part is not touched. The file that
// arrived has the mode of a new file.
TEST(PadsLive, AReadWritesIntoAPrivateFileOfItsOwn) {
  PadsRig r({TLine::Pty, false, {"refuse@4#1"}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  const std::string data = Bytes(700, 9);
  Write(r.Switch(1, 1), data);
  const std::string down = r.Local.file("down.bin");
  Write(down + ".part", "mine");
  ASSERT_TRUE(r.P().Command("REA 1,1 " + down));
  std::string part;
  ASSERT_TRUE(Until([&] {
    for (const std::string& n : FilesIn(r.Local))
      if (n.rfind("down.bin.part", 0) == 0 && n != "down.bin.part") part = n;
    return !part.empty();
  }));
  EXPECT_EQ(ModeOf(r.Local.file(part)), 0600u);
  ASSERT_TRUE(Until([&] { return !r.P().Busy(); }, 60000));
  EXPECT_TRUE(r.P().LastOk()) << r.Lines();
  EXPECT_EQ(Read(down), data);
  EXPECT_EQ(Read(down + ".part"), "mine");
  EXPECT_EQ(FilesIn(r.Local), (std::vector<std::string>{"down.bin", "down.bin.part"}));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(ModeOf(down), 0666u & ~mask);
}

// The window "PADS communication" under the offscreen platform, on the
// session's transfer: its caption, its list and its buttons.
TEST(PadsWindow, ShowsTheSessionAndItsButtonsBuildTheCommands) {
  PadsRig r({TLine::Pty, false, {}, 100});
  ASSERT_TRUE(r.Ok) << r.Why;
  TPadsForm form(r.P());
  form.show();
  ASSERT_TRUE(r.Login()) << r.Why << r.Lines();
  form.Refresh();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("PADS communication"));
  EXPECT_EQ(form.StatusBox->title(), QStringLiteral("Status : Active"));
  ASSERT_EQ(form.PadsStatus->count(), 6);
  EXPECT_EQ(form.PadsStatus->item(0)->text(), QStringLiteral("Linking                  : tries = 1     "));
  EXPECT_EQ(form.PadsStatus->item(4)->text(), QStringLiteral("New Protocol   : No"));
  EXPECT_TRUE(form.ReadBtn->isEnabled());

  Write(r.Switch(1, 2), Bytes(150, 3));
  const std::string down = r.Local.file("Win Down.bin");
  form.DeviceIDEdt->setText("1");
  form.FileIDEdt->setText("2");
  form.LocalFileEdt->setText(QString::fromStdString(down));
  form.ReadBtn->click();
  EXPECT_EQ(form.CommandEdt->text().toStdString(), "REA 1,2 " + down);
  form.Refresh();
  EXPECT_FALSE(form.ReadBtn->isEnabled());  // while the command runs
  ASSERT_TRUE(Until([&] { return !r.P().Busy(); }));
  form.Refresh();
  EXPECT_TRUE(form.ReadBtn->isEnabled());
  EXPECT_EQ(Read(down), Bytes(150, 3));
  EXPECT_EQ(form.PadsStatus->item(form.PadsStatus->count() - 1)->text().toStdString(), pads::StatusLine(0));
  EXPECT_EQ(form.PadsStatus->item(form.PadsStatus->count() - 2)->text(),
            QStringLiteral("Closing file             : tries = 1     "));

  // A typed line that is no command.
  form.CommandEdt->setText("HELLO");
  form.CommandEdtKeyPress();
  ASSERT_TRUE(Until([&] { return !r.P().Busy(); }));
  form.Refresh();
  EXPECT_EQ(form.PadsStatus->item(form.PadsStatus->count() - 2)->text(),
            QStringLiteral("?? Unrecognized command /HELLO/"));

  // Closing the window exits and ends the session.
  form.reject();
  ASSERT_TRUE(Until([&] { return r.S().Engine.PadsState == 0 && !r.P().Busy(); }));
  EXPECT_FALSE(r.S().Engine.TransferActive);
  form.Refresh();
  EXPECT_EQ(form.StatusBox->title(), QStringLiteral("Status : Disconnected"));
}
