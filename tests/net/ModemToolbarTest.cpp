// The modem toolbar under the offscreen platform: upper-case edits stored at
// once, the dial list, the refusal without a serial port, and Hang Up
// against a pty peer that timestamps what it reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/ErrorReport.h"
#include "engine/EventEngine.h"
#include "engine/Lines.h"
#include "base/SysError.h"
#include "net/ui/ModemToolbar.h"
#include "platform/EngineHost.h"
#include "platform/SerialBackendPosix.h"
#include "serial/CommPorts.h"
#include "serial/SocatPair.h"
#include "settings/SettingsRec.h"
#include "support/TempDir.h"

using namespace quv;
using namespace quvtest;
using Clock = std::chrono::steady_clock;

namespace {

struct Boxes : IMessagePrompt {
  std::vector<TMessageBox> Shown;
  int ShowMessage(const TMessageBox& box) override {
    Shown.push_back(box);
    return mr::Ok;
  }
};

// The serial component as the engine's line.
struct CommLine : ISerialLine {
  // Adapts the serial component to ISerialLine, so the engine writes through a real port. Write
  // sends one byte per call and returns 0 on success or an error code.
  explicit CommLine(async32::TComm& comm) : Comm(comm) {}
  async32::TComm& Comm;
  bool IsOpen() const override { return Comm.Enabled(); }
  long Read(uint8_t* buf, size_t max) override { return Comm.Read(buf, static_cast<int>(max)); }
  size_t BytesWaiting() override { return static_cast<size_t>(Comm.InQueCount()); }
  uint32_t Write(uint8_t byte) override {
    try {
      // A short write becomes GenFailure. A thrown ECommError gives its own code when that code is
      // positive, and GenFailure otherwise.
      return Comm.Write(&byte, 1) == 1 ? 0 : winerr::GenFailure;
    } catch (const async32::ECommError& e) {
      return e.Code > 0 ? static_cast<uint32_t>(e.Code) : winerr::GenFailure;
    }
  }
  void SetBreak(bool on) override { Comm.SetBreakState(on); }
  void PurgeInput() override { Comm.PurgeIn(); }
};

struct ToolbarFixture : ::testing::Test {
  TSettingsRec Settings = DefaultSettings();
  TErrorReporter Reporter;
  Boxes Prompt;
  TEngineHost Host;
  TEventEngine Engine{Host, Settings, Reporter};
  TModemToolbar Bar;
  TempDir Dir;

  // The prompt is set before the bar can report, and the engine is given to the host before the
  // bar uses it. The dial list path is set before LoadFromSettings and show, so fills and popups
  // read from the temporary folder.
  void SetUp() override {
    Reporter.SetPrompt(&Prompt);
    Host.SetEngine(&Engine);
    Bar.Attach(&Settings, &Engine, &Reporter);
    Bar.SetDialListPath(Dir.file("QUVWIN.TEL"));
    Bar.LoadFromSettings();
    Bar.show();
  }
};

}  // namespace

TEST_F(ToolbarFixture, EditsShowTheSettingsAndStoreWhatIsTypedInUpperCase) {
  // The edits start with the default settings, and InitModemString is empty by default.
  EXPECT_EQ(Bar.DialStringEdt->text(), "ATDP 9,");
  EXPECT_EQ(Bar.HangUpStringEdt->text(), "<P:20>+++<P:20>ATH<CR>");
  EXPECT_EQ(Bar.InitModemStringEdt->text(), "");

  struct Case {
    QLineEdit* Edit;
    // Only one of the two pointers is set in each case, matching the field's capacity of 32 or 80.
    const TShortString<32>* Field32;
    const TShortString<80>* Field80;
    int Max;
  };
  const Case cases[] = {
      {Bar.DialStringEdt, &Settings.DialString, nullptr, 32},
      {Bar.HangUpStringEdt, &Settings.HangUpString, nullptr, 32},
      {Bar.InitModemStringEdt, nullptr, &Settings.InitModemString, 80},
  };
  for (const Case& c : cases) {
    c.Edit->clear();
    // Lower-case typing is stored in upper case at once, with no separate apply step.
    QTest::keyClicks(c.Edit, "at&f<cr>");
    EXPECT_EQ(c.Edit->text(), "AT&F<CR>");
    EXPECT_EQ(c.Field32 ? c.Field32->str() : c.Field80->str(), "AT&F<CR>");
    c.Edit->clear();
    // Of 100 typed characters only Max are kept, both in the edit and in the field: 32 for dial
    // and hang-up, 80 for init.
    QTest::keyClicks(c.Edit, QString(100, QLatin1Char('x')));
    EXPECT_EQ(c.Edit->text(), QString(c.Max, QLatin1Char('X')));
    EXPECT_EQ((c.Field32 ? c.Field32->str() : c.Field80->str()).size(), static_cast<size_t>(c.Max));
  }

  // The number typed into the combo box.
  Bar.DialListBox->lineEdit()->clear();
  QTest::keyClicks(Bar.DialListBox->lineEdit(), "0891234");
  EXPECT_EQ(Settings.DialNumber.str(), "0891234");
}

TEST_F(ToolbarFixture, LowerCaseStringsFromASettingsFileAreShownAndStoredInUpperCase) {
  Settings.DialString.assign("atdt");
  Settings.DialNumber.assign("0815");
  // LoadFromSettings shows lower-case values in upper case and writes the raised value back into
  // Settings.
  Bar.LoadFromSettings();
  EXPECT_EQ(Bar.DialStringEdt->text(), "ATDT");
  EXPECT_EQ(Settings.DialString.str(), "ATDT");
  EXPECT_EQ(Bar.DialListBox->currentText(), "0815");
  EXPECT_EQ(Settings.DialNumber.str(), "0815");
}

TEST_F(ToolbarFixture, DialListFillsSortedAndAnEntrySelectsItsNumber) {
  // All four lines are listed, including the one without "=". The expected order alpha, Office,
  // zeta shows the sort ignores case, and the remark sorts first.
  WriteWholeFile(Dir.file("QUVWIN.TEL"), "zeta = 999\r\nOffice=  0891234  \r\n-- remarks --\r\nalpha=1\r\n");
  Settings.DialNumber.assign("555");
  Bar.LoadFromSettings();
  ASSERT_TRUE(Bar.FillDialList());
  QStringList items;
  for (int i = 0; i < Bar.DialListBox->count(); ++i) items << Bar.DialListBox->itemText(i);
  EXPECT_EQ(items, (QStringList{"-- remarks --", "alpha=1", "Office=  0891234  ", "zeta = 999"}));
  EXPECT_EQ(Bar.DialListBox->currentText(), "555");  // filling keeps the number

  // Choosing an entry as the drop-down list does.
  auto choose = [&](int index) {
    Bar.DialListBox->setCurrentIndex(index);
    emit Bar.DialListBox->activated(index);
  };
  choose(2);
  // Picking "Office=  0891234  " puts only its trimmed number into the edit text and into
  // Settings.
  EXPECT_EQ(Bar.DialListBox->currentText(), "0891234");
  EXPECT_EQ(Settings.DialNumber.str(), "0891234");
  // A remark selects nothing.
  Bar.DialListBox->showPopup();  // fills again and remembers the number
  Bar.DialListBox->hidePopup();
  // Index 0 is the remark, which has no "=", so the number chosen before stays.
  choose(0);
  EXPECT_EQ(Settings.DialNumber.str(), "0891234");
  EXPECT_EQ(Bar.DialListBox->currentText(), "0891234");

  // Hiding the bar empties the list and keeps the number.
  Bar.ClearDialList();
  EXPECT_EQ(Bar.DialListBox->count(), 0);
  EXPECT_EQ(Bar.DialListBox->currentText(), "0891234");
  EXPECT_TRUE(Prompt.Shown.empty());
}

TEST_F(ToolbarFixture, HandWrittenDialListInLowerCaseIsFound) {
  // The bar is given "QUVWIN.TEL"; the file on disk is "quvwin.tel".
  WriteWholeFile(Dir.file("quvwin.tel"), "Office=0891234\n");
  // FillDialList finds the lower-case file even though it was given the upper-case name.
  ASSERT_TRUE(Bar.FillDialList());
  ASSERT_EQ(Bar.DialListBox->count(), 1);
  EXPECT_EQ(Bar.DialListBox->itemText(0), "Office=0891234");
  EXPECT_TRUE(Prompt.Shown.empty());
}

TEST_F(ToolbarFixture, MissingDialListIsReportedWithItsName) {
  // Opening the popup fills the list, so the missing file is reported here, once, with the path
  // given to SetDialListPath.
  Bar.DialListBox->showPopup();
  ASSERT_EQ(Prompt.Shown.size(), 1u);
  EXPECT_NE(Prompt.Shown[0].Text.find("File access error. File = " + Dir.file("QUVWIN.TEL")), std::string::npos);
  EXPECT_NE(Prompt.Shown[0].Text.find("The system cannot find the file specified."), std::string::npos);
  EXPECT_EQ(Bar.DialListBox->count(), 0);
}

TEST_F(ToolbarFixture, ButtonsWithoutSerialPortSayNoComportConnected) {
  // Each button is refused on its own, one box per click, because the fixture never opens a port.
  for (QToolButton* b : {Bar.DBSDial, Bar.DBSHangUp, Bar.DBSInitModem}) {
    Prompt.Shown.clear();
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_EQ(Prompt.Shown.size(), 1u) << b->objectName().toStdString();
    EXPECT_EQ(Prompt.Shown[0].Text, "No Comport connected");
  }
  EXPECT_EQ(Bar.DBSInitModem->text(), "I");
  EXPECT_EQ(Bar.DBSDial->toolTip(), "Start Dialling");
}

// Hang Up with the default string on a real line: "+++" after about two
// seconds, "ATH" and CR about two seconds later.
TEST_F(ToolbarFixture, HangUpOnAPtyPausesBeforeAndAfterTheEscape) {
  SocatPair pair;
  ASSERT_TRUE(pair.ok());
  // Before connecting with ComPort 4, the variable is pointed at pty end a. The peer end b is then
  // expected to read what the engine writes.
  setenv("QUVWIN32_COM5", pair.a().c_str(), 1);
  int peer = OpenPeer(pair.b());
  ASSERT_GE(peer, 0);
  async32::TComm comm(std::make_unique<TPosixCommBackend>());
  Settings.ComPort = 4;
  async32::ConnectSerial(comm, Settings);
  CommLine line(comm);
  Host.SetSerialLine(&line);

  // The reader thread writes got and the test thread reads it, so both take lock.
  std::mutex lock;
  std::vector<std::pair<char, Clock::time_point>> got;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    // The reader gives up after 15 s even if stop is never set, so join cannot wait forever.
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (!stop && Clock::now() < end) {
      pollfd p{peer, POLLIN, 0};
      // The 50 ms poll timeout lets the loop notice stop and the deadline while no data arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(peer, buf, sizeof buf);
      // One timestamp, taken before the lock, marks every byte of that read.
      const auto now = Clock::now();
      std::lock_guard<std::mutex> g(lock);
      for (ssize_t i = 0; i < n; ++i) got.emplace_back(buf[i], now);
    }
  });

  QTimer timer;
  // Ticks every 100 ms, so the default <P:20> pause lasts 20 × 100 = 2000 ms, above the 1500 ms
  // the expectations require.
  timer.setInterval(100);
  QObject::connect(&timer, &QTimer::timeout, [&] { Engine.TimerTick(); });
  timer.start();
  const auto start = Clock::now();
  QTest::mouseClick(Bar.DBSHangUp, Qt::LeftButton);
  EXPECT_TRUE(Prompt.Shown.empty());
  const auto end = start + std::chrono::seconds(12);
  // Pumps Qt events so the timer fires. The loop ends once all seven bytes of "+++ATH\r" have
  // arrived, or after 12 s.
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> g(lock);
    if (got.size() >= 7 || Clock::now() > end) break;
  }
  // The reader is stopped and joined before peer is closed, so it never polls a closed descriptor.
  stop = true;
  reader.join();
  timer.stop();
  comm.Close();
  ::close(peer);
  unsetenv("QUVWIN32_COM5");

  std::string text;
  for (auto& [c, t] : got) text += c;
  ASSERT_EQ(text, "+++ATH\r");
  using std::chrono::milliseconds;
  // got[0] is the first '+', timed from the click. got[3] is 'A', timed from got[2], the last '+'.
  const auto plus = std::chrono::duration_cast<milliseconds>(got[0].second - start).count();
  const auto ath = std::chrono::duration_cast<milliseconds>(got[3].second - got[2].second).count();
  EXPECT_GE(plus, 1500) << "+++ came after " << plus << " ms";
  EXPECT_GE(ath, 1500) << "ATH came " << ath << " ms after +++";
}
