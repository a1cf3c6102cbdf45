// The configuration dialog against a real serial line: a window stand-in that
// owns the serial component on a socat pty and applies the dialog's changes
// with the same helpers as the main window (ConnectSerial,
// ReconfigureSerial), and a log file that is really open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "SetupHostFake.h"
#include "platform/SerialBackendPosix.h"
#include "serial/CommPorts.h"
#include "serial/SocatPair.h"
#include "settings/ui/SetupDlg.h"
#include "support/TempDir.h"

using namespace quv;
using namespace quvtest;

namespace {

class PtyHost : public FakeSetupHost {
 public:
  async32::TComm Comm{std::make_unique<TPosixCommBackend>()};
  std::FILE* Log = nullptr;

  ~PtyHost() override {
    if (Log) std::fclose(Log);
  }
  bool SerialPortOpen() override { return Comm.Enabled(); }
  void ReconnectSerial() override {
    FakeSetupHost::ReconnectSerial();
    Comm.Close();
    async32::ConnectSerial(Comm, Rec);
  }
  void ReconfigureSerial() override {
    FakeSetupHost::ReconfigureSerial();
    async32::ReconfigureSerial(Comm, Rec);
  }
  void LogFileNameChanged() override {
    FakeSetupHost::LogFileNameChanged();
    if (Log) std::fclose(Log);
    Log = nullptr;
  }
};

// The line settings as stty reports them: by device name when the line may
// be opened a second time, else through a descriptor opened beforehand.
std::string LineSettings(const std::string& path, int watchFd) {
  RunResult r = RunProgram({"stty", "-F", path, "-a"});
  if (r.Code == 0) return r.Out;
  return SttyOf(watchFd);
}

struct SetupSerial : ::testing::Test {
  SocatPair Pair;
  PtyHost Host;
  int Peer = -1;
  int Watch = -1;

  void SetUp() override {
    ASSERT_TRUE(Pair.ok());
    setenv("QUVWIN32_COM3", Pair.a().c_str(), 1);
    Peer = OpenPeer(Pair.b());
    ASSERT_GE(Peer, 0);
    Watch = ::open(Pair.a().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Watch, 0);
    Host.Rec.ComPort = 2;  // COM3, the pty
    async32::ConnectSerial(Host.Comm, Host.Rec);
    ASSERT_TRUE(Host.Comm.Enabled());
  }
  void TearDown() override {
    Host.Comm.Close();
    if (Peer >= 0) ::close(Peer);
    if (Watch >= 0) ::close(Watch);
    unsetenv("QUVWIN32_COM3");
  }
};

}  // namespace

TEST_F(SetupSerial, ApplyWithANewBaudRateReconfiguresTheOpenPortWithoutClosingIt) {
  EXPECT_NE(LineSettings(Pair.a(), Watch).find("speed 9600 baud"), std::string::npos);
  TSetupDlg dlg(Host);
  dlg.Prepare();
  dlg.show();
  EXPECT_TRUE(dlg.ComPortBox->currentText().contains(QString::fromStdString(Pair.a())));
  dlg.BaudRateBox->setCurrentIndex(12);  // 115200
  QTest::mouseClick(dlg.SetupApplyBtn, Qt::LeftButton);

  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(Host.Comm.Enabled());
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"ReconfigureSerial"}));
  EXPECT_TRUE(Host.Prompt.Shown.empty());
  const std::string stty = LineSettings(Pair.a(), Watch);
  EXPECT_NE(stty.find("speed 115200 baud"), std::string::npos) << stty;
  EXPECT_EQ(Host.Rec.BaudRate, 12);

  // Still the same open line: bytes pass.
  ASSERT_EQ(Host.Comm.Write("ping", 4), 4);
  EXPECT_EQ(ReadFor(Peer, 4, 3000), "ping");
  dlg.reject();
}

TEST_F(SetupSerial, CancelToThePortQuestionKeepsTheOpenPortStored) {
  TSetupDlg dlg(Host);
  dlg.Prepare();
  dlg.show();
  Host.Prompt.Answers = {mr::Cancel};
  dlg.ComPortBox->setCurrentIndex(0);
  QTest::mouseClick(dlg.SetupOKBtn, Qt::LeftButton);
  EXPECT_EQ(Host.Rec.ComPort, 2);
  EXPECT_TRUE(Host.Comm.Enabled());
  EXPECT_EQ(Host.Comm.DeviceName(), "COM3");
  ASSERT_EQ(Host.Comm.Write("ok", 2), 2);
  EXPECT_EQ(ReadFor(Peer, 2, 3000), "ok");
}

TEST_F(SetupSerial, AChangedLogFileNameClosesTheOpenLog) {
  TempDir dir;
  Host.Rec.LogFileName.assign(dir.file("old.log"));
  Host.Log = std::fopen(dir.file("old.log").c_str(), "w");
  ASSERT_NE(Host.Log, nullptr);
  TSetupDlg dlg(Host);
  dlg.Prepare();
  dlg.show();
  dlg.FileEdits[btLog]->setText(QString::fromStdString(dir.file("new.log")));
  QTest::mouseClick(dlg.SetupOKBtn, Qt::LeftButton);
  EXPECT_EQ(Host.Log, nullptr);
  EXPECT_EQ(Host.Rec.LogFileName.str(), dir.file("new.log"));
  // The new log is opened only by the log command.
  EXPECT_EQ(::access(dir.file("new.log").c_str(), F_OK), -1);
}
