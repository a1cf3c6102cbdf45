// TComm over the termios backend against socat pty pairs: bytes both ways,
// line settings as stty reads them back, exclusive opening, failures, and
// the receive path at full speed.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "SocatPair.h"
#include "platform/SerialBackendPosix.h"
#include "platform/TermiosLine.h"
#include "serial/Async32.h"

using namespace quv;
using namespace quv::async32;
using namespace quvtest;

namespace {

// Drives the Qt event loop in short slices until done() holds, or returns false once timeoutMs has
// passed. The tests expect handlers to run on the main thread from this loop, so waiting without
// pumping would never see them run.
template <typename F>
bool PumpUntil(F done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Turns an open attempt into its exception text, or "(opened)" on success, so tests can compare
// the message as a plain string.
std::string OpenError(TComm& comm) {
  try {
    comm.Open();
  } catch (const ECommError& e) {
    return e.what();
  }
  return "(opened)";
}

// Matches word only as a whole flag, so "-ixon" does not count as "ixon". The character before it
// must be the start of the text, a blank or a line end, and the one after it the end, a blank, a
// semicolon or a line end. A partial match moves the search past itself.
bool Has(const std::string& stty, const std::string& word) {
  // stty -a separates its flags by blanks, semicolons and line ends.
  size_t pos = 0;
  while ((pos = stty.find(word, pos)) != std::string::npos) {
    bool startOk = pos == 0 || stty[pos - 1] == ' ' || stty[pos - 1] == '\n';
    size_t e = pos + word.size();
    bool endOk = e == stty.size() || stty[e] == ' ' || stty[e] == ';' || stty[e] == '\n';
    if (startOk && endOk) return true;
    pos = e;
  }
  return false;
}

// Each test gets its own pty pair, a component named COM5 on end a, a raw peer on end b, and a
// watch descriptor on end a.
struct SerialLine : ::testing::Test {
  SocatPair Pair;
  std::unique_ptr<TComm> Comm;
  int Peer = -1;
  int Watch = -1;  // our end, opened before the component, for stty

  void SetUp() override {
    ASSERT_TRUE(Pair.ok());
    // COM5, the name given to the component below, is tied to pty end a through this variable.
    setenv("QUVWIN32_COM5", Pair.a().c_str(), 1);
    Comm = std::make_unique<TComm>(std::make_unique<TPosixCommBackend>());
    Comm->SetDeviceName("COM5");
    Peer = OpenPeer(Pair.b());
    ASSERT_GE(Peer, 0);
    // Opened before the component takes the line, because the component's exclusive open refuses
    // later opens. SttyOf and ReadDcb work through this descriptor.
    Watch = ::open(Pair.a().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Watch, 0);
  }
  void TearDown() override {
    // The component goes first, so it is closed before the pty descriptors and the variable it was
    // opened through disappear.
    Comm.reset();
    if (Peer >= 0) ::close(Peer);
    if (Watch >= 0) ::close(Watch);
    unsetenv("QUVWIN32_COM5");
  }
};

}  // namespace

TEST_F(SerialLine, BytesBothWaysAtSeveralRates) {
  std::string received;
  Comm->OnRxChar = [&](TCustomComm& c, uint32_t count) {
    // Reads up to the announced count, capped at 4096 bytes.
    std::string buf(std::min<uint32_t>(count, 4096), '\0');
    int n = c.Read(buf.data(), static_cast<int>(buf.size()));
    if (n > 0) received.append(buf.data(), static_cast<size_t>(n));
  };
  Comm->Open();
  // Each round changes the rate on the open line, from 110 up to 256000, and sends a message in
  // each direction whose text names the rate.
  for (TBaudrate rate : {br110, br9600, br14400, br115200, br256000}) {
    Comm->SetBaudRate(rate);
    std::string out = "out at " + std::to_string(BaudRateValue(rate)) + "\r\n";
    for (char ch : out) ASSERT_EQ(Comm->Write(&ch, 1), 1);  // one byte per write, as the sender does
    EXPECT_EQ(ReadFor(Peer, out.size(), 5000), out);

    std::string in = "in at " + std::to_string(BaudRateValue(rate)) + "\x00\xff\r\n";
    received.clear();
    ASSERT_TRUE(WriteAll(Peer, in.data(), in.size()));
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= in.size(); }, 5000));
    EXPECT_EQ(received, in);
  }
}

// Right after Open the line must show the defaults: 9600 baud, 8 data bits, no parity, one stop
// bit, no flow control, raw mode, the receiver on and modem control lines ignored.
TEST_F(SerialLine, SettingsReadBackWithStty) {
  Comm->Open();
  std::string s = SttyOf(Watch);
  EXPECT_NE(s.find("speed 9600 baud"), std::string::npos) << s;
  for (const char* w :
       {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "-icanon", "-echo", "-opost", "clocal", "cread"})
    EXPECT_TRUE(Has(s, w)) << w << "\n" << s;

  struct Case {
    TBaudrate Rate;
    TDatabits Bits;
    TParity Parity;
    TStopbits Stop;
    async32::TFlowControl Flow;
    std::vector<const char*> Words;
  };
  // A pty keeps no character size and no parity enable (the kernel forces
  // cs8 -parenb); the odd and stick bits of the parity it does keep.
  const Case cases[] = {
      {br19200, da7, paEven, sb20, fcCTS, {"speed 19200 baud", "-parodd", "-cmspar", "cstopb", "crtscts", "-ixon"}},
      {br1200,
       da8,
       paOdd,
       sb10,
       fcSoftware,
       {"speed 1200 baud", "parodd", "-cmspar", "-cstopb", "ixon", "ixoff", "-crtscts"}},
      {br115200,
       da6,
       paMark,
       sb20,
       async32::fcNone,
       {"speed 115200 baud", "parodd", "cmspar", "cstopb", "-ixon", "-crtscts"}},
      {br300, da5, paSpace, sb15, fcDTR, {"speed 300 baud", "-parodd", "cmspar", "cstopb", "-crtscts", "-ixoff"}},
      {br57600, da8, paNone, sb10, fcDefault, {"speed 57600 baud", "cs8", "-parodd", "-cmspar", "-cstopb", "-ixon"}},
  };
  for (const Case& c : cases) {
    // Settings in an order the line can take at each step.
    Comm->SetStopbits(sb10);
    Comm->SetDatabits(c.Bits);
    Comm->SetStopbits(c.Stop);
    Comm->SetBaudRate(c.Rate);
    Comm->SetParity(c.Parity);
    Comm->SetFlowControl(c.Flow);
    s = SttyOf(Watch);
    for (const char* w : c.Words) {
      // Speed words contain a blank, so they are found by a plain search; every other word must
      // match as a whole flag.
      bool found = std::string(w).rfind("speed", 0) == 0 ? s.find(w) != std::string::npos : Has(s, w);
      EXPECT_TRUE(found) << w << "\n" << s;
    }
  }
  // Input parity checking stays off until the coParityCheck option is set; after that stty shows
  // inpck.
  EXPECT_TRUE(Has(s, "-inpck"));
  Comm->SetOptions({coParityCheck});
  EXPECT_TRUE(Has(SttyOf(Watch), "inpck"));
}

// Rates such as 14400 and 256000 have no standard termios constant. Reading the block back through
// the watch descriptor must still give the exact value.
TEST_F(SerialLine, NonStandardRatesReadBackExactly) {
  Comm->Open();
  for (TBaudrate rate : {br14400, br56000, br128000, br256000}) {
    Comm->SetBaudRate(rate);
    TDCB back;
    ASSERT_EQ(ReadDcb(Watch, TDCB{}, back), 0u);
    EXPECT_EQ(back.BaudRate, BaudRateValue(rate));
  }
}

TEST_F(SerialLine, RefusedSettingsAreReportedAndAFailedOpenClosesAgain) {
  Comm->SetDatabits(da4);  // no serial driver takes 4 data bits
  // A size the converter refuses makes Open fail with error 87 and leaves the component disabled.
  EXPECT_EQ(OpenError(*Comm), "Error updating DataControlBlock (Error: 87) ");
  EXPECT_FALSE(Comm->Enabled());
  // Nothing stays assigned: the port opens at once with good settings.
  Comm->SetDatabits(da8);
  EXPECT_EQ(OpenError(*Comm), "(opened)");
  try {
    // On an open line a refused change throws the same error, but the port stays open.
    Comm->SetStopbits(sb15);  // 1.5 stop bits only with 5 data bits
    FAIL() << "no error";
  } catch (const ECommError& e) {
    EXPECT_STREQ(e.what(), "Error updating DataControlBlock (Error: 87) ");
  }
  EXPECT_TRUE(Comm->Enabled());
}

TEST_F(SerialLine, ExclusiveOpen) {
  Comm->Open();
  TComm second(std::make_unique<TPosixCommBackend>());
  second.SetDeviceName(Pair.a());
  // While the first component holds the line, opening the same pty by its real path fails with
  // error 5 and leaves the second component disabled.
  EXPECT_EQ(OpenError(second), "Error accessing specified device (Error: 5) ");
  EXPECT_FALSE(second.Enabled());
  Comm->Close();
  EXPECT_EQ(OpenError(second), "(opened)");
  // And the first one is kept out in turn.
  EXPECT_EQ(OpenError(*Comm), "Error accessing specified device (Error: 5) ");
}

TEST_F(SerialLine, DevicesThatCannotServe) {
  TempDir dir;
  WriteWholeFile(dir.file("plain"), "x");
  struct Case {
    std::string Device;
    const char* Message;
  };
  // A missing path gives error 2. A regular file and /dev/null exist but are not terminals, and
  // they give the invalid-handle message with -1.
  const Case cases[] = {
      {dir.file("missing"), "Error accessing specified device (Error: 2) "},
      {dir.file("plain"), "Invalid device handle, access denied (Error: -1) "},
      {"/dev/null", "Invalid device handle, access denied (Error: -1) "},
  };
  for (const Case& c : cases) {
    TComm comm(std::make_unique<TPosixCommBackend>());
    comm.SetDeviceName(c.Device);
    EXPECT_EQ(OpenError(comm), c.Message) << c.Device;
    EXPECT_FALSE(comm.Enabled());
    // A component that never opened reports -1 for its input queue rather than zero.
    EXPECT_EQ(comm.InQueCount(), -1);
  }
}

TEST_F(SerialLine, ModemLinesBreakAndPurgeOnAPty) {
  Comm->Open();
  // A pty has no modem lines: not an error.
  Comm->SetDTRState(true);
  Comm->SetRTSState(true);
  Comm->SetDTRState(false);
  Comm->SetBreakState(true);
  Comm->SetBreakState(false);
  ASSERT_TRUE(WriteAll(Peer, "abc", 3));
  // All three bytes must be queued before PurgeIn, which must then discard them without any read.
  EXPECT_TRUE(PumpUntil([&] { return Comm->InQueCount() == 3; }, 5000));
  Comm->PurgeIn();
  EXPECT_EQ(Comm->InQueCount(), 0);
}

TEST_F(SerialLine, EventsOfTheLine) {
  int txEmpty = 0;
  std::vector<uint32_t> counts;
  const auto mainThread = std::this_thread::get_id();
  bool elsewhere = false;
  Comm->OnTxEmpty = [&](TCustomComm&) {
    ++txEmpty;
    elsewhere |= std::this_thread::get_id() != mainThread;
  };
  // Bytes left waiting are not announced again; new ones are.
  Comm->OnRxChar = [&](TCustomComm&, uint32_t count) {
    counts.push_back(count);
    elsewhere |= std::this_thread::get_id() != mainThread;
  };
  Comm->Open();
  ASSERT_EQ(Comm->Write("x", 1), 1);
  EXPECT_TRUE(PumpUntil([&] { return txEmpty > 0; }, 5000));
  ASSERT_TRUE(WriteAll(Peer, "12", 2));
  EXPECT_TRUE(PumpUntil([&] { return !counts.empty() && counts.back() == 2; }, 5000));
  // Pumps for 100 ms so that any repeat event for the bytes still waiting would arrive before the
  // count is taken. The next event must then report 3: the two unread bytes plus the new one.
  PumpUntil([] { return false; }, 100);
  size_t events = counts.size();
  ASSERT_TRUE(WriteAll(Peer, "3", 1));
  EXPECT_TRUE(PumpUntil([&] { return counts.size() > events && counts.back() == 3; }, 5000));
  EXPECT_FALSE(elsewhere);  // handlers run on the main thread only
}

TEST_F(SerialLine, CloseFromInsideAHandlerAndWhileBytesPourIn) {
  int calls = 0;
  Comm->OnRxChar = [&](TCustomComm& c, uint32_t) {
    ++calls;
    // Closing inside the handler must end the line, so Enabled turns false and calls stays at 1.
    c.Close();
  };
  Comm->Open();
  ASSERT_TRUE(WriteAll(Peer, "z", 1));
  EXPECT_TRUE(PumpUntil([&] { return !Comm->Enabled(); }, 5000));
  EXPECT_EQ(calls, 1);

  // Close while a writer keeps the line busy; no handler runs after Close.
  Comm->OnRxChar = [&](TCustomComm& c, uint32_t count) {
    std::string buf(count, '\0');
    c.Read(buf.data(), static_cast<int>(count));
  };
  Comm->Open();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::string chunk(512, 'w');
    // The writer is non-blocking so a full line cannot stall it before it sees stop; failed writes
    // back off for 1 ms.
    int fl = ::fcntl(Peer, F_GETFL);
    ::fcntl(Peer, F_SETFL, fl | O_NONBLOCK);
    while (!stop) {
      if (::write(Peer, chunk.data(), chunk.size()) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  PumpUntil([] { return false; }, 200);
  Comm->Close();
  // Replaced after Close, so any event delivered during the next 100 ms of pumping fails the test.
  Comm->OnRxChar = [&](TCustomComm&, uint32_t) { ADD_FAILURE() << "handler after Close"; };
  PumpUntil([] { return false; }, 100);
  stop = true;
  writer.join();
}

TEST_F(SerialLine, OneMegabyteAtFullSpeedArrivesWholeAndInOrder) {
  constexpr size_t kSize = 1 << 20;
  std::string pattern(kSize, '\0');
  // The i / 251 term shifts the pattern every 251 bytes, so it does not repeat every 256 bytes. A
  // dropped, repeated or reordered block therefore shows up in the comparison.
  for (size_t i = 0; i < kSize; ++i) pattern[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  std::string received;
  received.reserve(kSize);
  Comm->SetBaudRate(br256000);
  Comm->OnRxChar = [&](TCustomComm& c, uint32_t count) {
    // As the main window reads: at most 4096 at a time, then again for
    // what the first read left.
    char buf[4096];
    int n = c.Read(buf, static_cast<int>(std::min<uint32_t>(count, sizeof buf)));
    while (n > 0) {
      received.append(buf, static_cast<size_t>(n));
      // Draining in a loop takes everything queued, including bytes that arrived after the
      // announced count.
      n = c.Read(buf, sizeof buf);
    }
  };
  Comm->Open();
  std::thread writer([&] { WriteAll(Peer, pattern.data(), pattern.size()); });
  // Allows a minute for 1 MiB at full speed. The writer runs on its own thread so the main thread
  // stays free to pump events.
  bool whole = PumpUntil([&] { return received.size() >= kSize; }, 60000);
  writer.join();
  EXPECT_TRUE(whole) << received.size();
  ASSERT_EQ(received.size(), kSize);
  EXPECT_TRUE(received == pattern);
}
