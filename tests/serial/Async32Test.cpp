// The component's own rules, over a recording backend: open and close order,
// errors and their texts, settings updates, the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <vector>

#include "serial/Async32.h"
#include "serial/CommPorts.h"

using namespace quv;
using namespace quv::async32;

namespace {

// Shared record between the test and the fake backend: TComm owns the backend, so the test scripts
// results and reads back what happened through this record instead. Calls logs only the open,
// close, state, setup, timeout and event calls, in order; reads, writes, purges and escapes land
// in their own fields.
struct TFakeState {
  std::vector<std::string> Calls;
  std::string OpenedPath;
  // A nonzero value makes the matching backend call return that code as a failure.
  uint32_t OpenResult = 0;
  uint32_t SetStateResult = 0;
  uint32_t SetupResult = 0;
  uint32_t WriteResult = 0;
  TDCB Reported;  // what GetCommState gives
  std::vector<TDCB> Written;
  // Error mask handed out by the next ClearCommError, which then resets it to 0, so each error is
  // reported once.
  uint32_t Errors = 0;
  std::deque<uint8_t> Input;
  std::vector<uint8_t> Output;
  std::vector<uint32_t> Escapes;
  std::vector<uint32_t> Purges;
  uint32_t EventMask = 0;
  // Callback TComm registers in StartEvents; the tests call it to simulate events, and StopEvents
  // sets it to null.
  std::function<void(uint32_t)> Dispatch;
};

// Backend that records every call into a TFakeState it does not own; that state must outlive it.
class TFakeBackend : public ICommBackend {
 public:
  explicit TFakeBackend(TFakeState& s) : S(s) {}
  uint32_t Open(const std::string& path) override {
    S.Calls.push_back("Open");
    S.OpenedPath = path;
    return S.OpenResult;
  }
  void Close() override { S.Calls.push_back("Close"); }
  uint32_t GetCommState(TDCB& dcb) override {
    S.Calls.push_back("GetCommState");
    dcb = S.Reported;
    return 0;
  }
  uint32_t SetCommState(const TDCB& dcb) override {
    S.Calls.push_back("SetCommState");
    S.Written.push_back(dcb);
    return S.SetStateResult;
  }
  uint32_t SetupComm(uint32_t, uint32_t) override {
    S.Calls.push_back("SetupComm");
    return S.SetupResult;
  }
  uint32_t SetCommTimeouts() override {
    S.Calls.push_back("SetCommTimeouts");
    return 0;
  }
  // Moves up to count bytes from the front of Input; with Input empty it succeeds with got = 0.
  uint32_t Read(uint8_t* buffer, size_t count, size_t& got) override {
    got = 0;
    while (got < count && !S.Input.empty()) {
      buffer[got++] = S.Input.front();
      S.Input.pop_front();
    }
    return 0;
  }
  // A scripted failure returns before anything is stored or written is set.
  uint32_t Write(const uint8_t* buffer, size_t count, uint32_t, size_t& written) override {
    if (S.WriteResult) return S.WriteResult;
    S.Output.insert(S.Output.end(), buffer, buffer + count);
    written = count;
    return 0;
  }
  // inQue is the size of Input, so tests set Input to control InQueCount and the RxChar count.
  uint32_t ClearCommError(uint32_t& errors, uint32_t& inQue) override {
    errors = S.Errors;
    S.Errors = 0;
    inQue = static_cast<uint32_t>(S.Input.size());
    return 0;
  }
  uint32_t PurgeComm(uint32_t flags) override {
    S.Purges.push_back(flags);
    return 0;
  }
  uint32_t EscapeCommFunction(uint32_t func) override {
    S.Escapes.push_back(func);
    return 0;
  }
  uint32_t StartEvents(uint32_t mask, std::function<void(uint32_t)> dispatch) override {
    S.Calls.push_back("StartEvents");
    S.EventMask = mask;
    S.Dispatch = std::move(dispatch);
    return 0;
  }
  void StopEvents() override {
    S.Calls.push_back("StopEvents");
    S.Dispatch = nullptr;
  }

 private:
  TFakeState& S;
};

// S is declared before Comm, so it is built first and destroyed after the backend that refers to
// it.
struct CommTest : ::testing::Test {
  TFakeState S;
  TComm Comm{std::make_unique<TFakeBackend>(S)};
};

// Runs f and returns the what() text of an ECommError, storing its code when asked; returns the
// fixed text when nothing is thrown, and lets other exceptions escape.
std::string MessageOf(const std::function<void()>& f, int* code = nullptr) {
  try {
    f();
  } catch (const ECommError& e) {
    if (code) *code = e.Code;
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(CommTables, EnumerationsMapOntoTheirDcbValues) {
  EXPECT_EQ(BaudRateValue(br110), 110u);
  EXPECT_EQ(BaudRateValue(br14400), 14400u);
  EXPECT_EQ(BaudRateValue(br56000), 56000u);
  EXPECT_EQ(BaudRateValue(br256000), 256000u);
  // All nine event kinds give nine bits; rxchar is 0x1 and error 0x80.
  EXPECT_EQ(EventMaskOf(kAllCommEvents), 0x1FFu);
  EXPECT_EQ(EventMaskOf({evRxChar, evError}), 0x81u);
  EXPECT_EQ(OptionBit(coParityCheck), 0x2u);
  EXPECT_EQ(OptionBit(coDsrSensitivity), 0x40u);
  EXPECT_EQ(OptionBit(coIgnoreXOff), 0x80u);
  EXPECT_EQ(OptionBit(coErrorChar), 0x400u);
  EXPECT_EQ(OptionBit(coNullStrip), 0x800u);
}

TEST(CommTables, ErrorLines) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, ""},
      {1, "[*** Receive buffer overflow.]"},
      {2, "[*** Character was overwritten before it could be retrieved.]"},
      {4, "[*** Hardware detected a parity error.]"},
      {8, "[*** Hardware detected a framing error.]"},
      {16, "[*** Hardware detected a break condition.]"},
      {256, "[*** Transmit buffer overflow.]"},
      {512, "[*** Timeout during communication with parallel device.]"},
      {1024, "[*** I/O error during communication with parallel device.]"},
      {2048, "[*** Parallel device was not selected.]"},
      {4096, "[*** Parallel device is out of paper.]"},
      {32768, "[*** Requested mode is not supported.]"},
      {12, "[*** General error 12]"},  // parity and framing together
      {32, "[*** General error 32]"},
      {0x80000000u, "[*** General error 2147483648]"},
  };
  // Single known bits have their own text and 0 gives none; combinations such as 12 = 4 | 8, and
  // unknown bits, fall back to a general line with the mask in decimal.
  for (auto [mask, line] : cases) EXPECT_EQ(CommErrorLine(mask), line) << mask;
}

TEST(CommTables, ErrorMessageCarriesTheCodeBetweenBlanks) {
  ECommError e("Port already assigned (open)", -1);
  // The text is the message, then the code in parentheses, then a trailing blank.
  EXPECT_STREQ(e.what(), "Port already assigned (open) (Error: -1) ");
  EXPECT_EQ(e.Code, -1);
}

TEST_F(CommTest, DefaultsOfTheConstructor) {
  EXPECT_EQ(Comm.DeviceName(), "Com2");
  EXPECT_EQ(Comm.ReadTimeout(), 1000);
  EXPECT_EQ(Comm.WriteTimeout(), 1000);
  EXPECT_EQ(Comm.ReadBufSize(), 4096);
  EXPECT_EQ(Comm.WriteBufSize(), 2048);
  EXPECT_EQ(Comm.MonitorEvents(), kAllCommEvents);
  EXPECT_EQ(Comm.BaudRate(), br9600);
  EXPECT_EQ(Comm.Parity(), paNone);
  EXPECT_EQ(Comm.Stopbits(), sb10);
  EXPECT_EQ(Comm.Databits(), da8);
  EXPECT_EQ(Comm.Options(), TCommOptions{});
  EXPECT_EQ(Comm.FlowControl(), fcDefault);
  EXPECT_EQ(Comm.EventChars().XonChar(), 17);
  EXPECT_EQ(Comm.EventChars().XoffChar(), 19);
  EXPECT_FALSE(Comm.Enabled());
  // -1 while the port is closed.
  EXPECT_EQ(Comm.InQueCount(), -1);
}

TEST_F(CommTest, OpenRunsItsStepsInOrderAndCloseUndoesThem) {
  Comm.SetDeviceName("COM3");
  Comm.Open();
  EXPECT_TRUE(Comm.Enabled());
  // COM3 resolves to ttyS2: COM numbers start at 1, ttyS numbers at 0.
  EXPECT_EQ(S.OpenedPath, "/dev/ttyS2");
  EXPECT_EQ(S.EventMask, 0x1FFu);
  // Events start before the timeouts and line settings are applied; the DCB is read, rebuilt and
  // written back before the buffers are set up.
  std::vector<std::string> want = {"Open",         "StartEvents",  "SetCommTimeouts",
                                   "GetCommState", "SetCommState", "SetupComm"};
  EXPECT_EQ(S.Calls, want);
  int code = 0;
  // Opening twice throws with code -1; the call count below shows it made no backend call.
  EXPECT_EQ(MessageOf([&] { Comm.Open(); }, &code), "Port already assigned (open) (Error: -1) ");
  EXPECT_EQ(code, -1);
  Comm.Close();
  EXPECT_FALSE(Comm.Enabled());
  EXPECT_EQ(S.Calls.back(), "Close");
  EXPECT_EQ(S.Calls[S.Calls.size() - 2], "StopEvents");
  Comm.Close();  // closing a closed port does nothing
  // Only StopEvents and Close were added since the open; the second Close added nothing.
  EXPECT_EQ(S.Calls.size(), want.size() + 2);
}

TEST_F(CommTest, FailedOpensLeaveThePortClosed) {
  struct Case {
    uint32_t OpenResult, SetStateResult, SetupResult;
    const char* Message;
  };
  // kNotACommDevice gets its own message and reports -1 instead of the backend's code; the other
  // failures carry the backend code.
  const Case cases[] = {
      {2, 0, 0, "Error accessing specified device (Error: 2) "},
      {5, 0, 0, "Error accessing specified device (Error: 5) "},
      {ICommBackend::kNotACommDevice, 0, 0, "Invalid device handle, access denied (Error: -1) "},
      {0, 87, 0, "Error updating DataControlBlock (Error: 87) "},
      {0, 0, 87, "Error initializing Read/Write Buffers (Error: 87) "},
  };
  // The same Comm is reused, so each failed open must leave it closed for the next case to get as
  // far as Open.
  for (const Case& c : cases) {
    S.OpenResult = c.OpenResult;
    S.SetStateResult = c.SetStateResult;
    S.SetupResult = c.SetupResult;
    S.Calls.clear();
    EXPECT_EQ(MessageOf([&] { Comm.Open(); }), c.Message);
    EXPECT_FALSE(Comm.Enabled()) << c.Message;
    // Whatever was opened was closed again, the thread stopped first.
    if (c.OpenResult == 0) {
      ASSERT_GE(S.Calls.size(), 2u);
      EXPECT_EQ(S.Calls[S.Calls.size() - 2], "StopEvents");
      EXPECT_EQ(S.Calls.back(), "Close");
    } else {
      // A refused Open leaves nothing to undo, so no Close follows it.
      EXPECT_EQ(S.Calls, std::vector<std::string>{"Open"});
    }
  }
}

TEST_F(CommTest, SettingsChangeAtOnceOnAnOpenPortAndEqualValuesDoNothing) {
  Comm.Open();
  size_t writes = S.Written.size();
  // Setters compare with the current value and skip the write when equal; TCommEventChars(nullptr)
  // is expected to equal the current characters.
  Comm.SetBaudRate(br9600);
  Comm.SetParity(paNone);
  Comm.SetEventChars(TCommEventChars(nullptr));
  EXPECT_EQ(S.Written.size(), writes);
  Comm.SetBaudRate(br115200);
  ASSERT_EQ(S.Written.size(), writes + 1);
  EXPECT_EQ(S.Written.back().BaudRate, 115200u);
  // EventChars() gives access to the live characters, and changing one writes a new DCB at once.
  Comm.EventChars().SetEvtChar('\n');
  EXPECT_EQ(S.Written.back().EvtChar, '\n');
  Comm.SetParity(paMark);
  Comm.SetDatabits(da7);
  Comm.SetStopbits(sb20);
  // paMark is stored as 3 and sb20 as 2 in the DCB fields.
  EXPECT_EQ(S.Written.back().Parity, 3);
  EXPECT_EQ(S.Written.back().ByteSize, 7);
  EXPECT_EQ(S.Written.back().StopBits, 2);
  // Five writes: baud rate, event character, parity, data bits, stop bits.
  EXPECT_EQ(S.Written.size(), writes + 5);

  // A refused update is reported.
  S.SetStateResult = 87;
  EXPECT_EQ(MessageOf([&] { Comm.SetBaudRate(br110); }), "Error updating DataControlBlock (Error: 87) ");
  // A refused update throws but leaves the port open.
  EXPECT_TRUE(Comm.Enabled());
}

TEST_F(CommTest, SettingsOfAClosedPortWaitForTheOpen) {
  Comm.SetBaudRate(br256000);
  Comm.SetFlowControl(fcSoftware);
  EXPECT_TRUE(S.Written.empty());
  Comm.Open();
  // Values set while closed are kept and written together by the single SetCommState of Open.
  ASSERT_EQ(S.Written.size(), 1u);
  EXPECT_EQ(S.Written[0].BaudRate, 256000u);
  EXPECT_EQ(S.Written[0].Flags, 0x1311u);
}

TEST_F(CommTest, FixedPropertiesOnlyChangeWhileClosed) {
  Comm.Open();
  // Device name, event mask and buffer sizes are refused with code -1 while the port is open.
  EXPECT_EQ(MessageOf([&] { Comm.SetDeviceName("COM1"); }), "Port already assigned (open) (Error: -1) ");
  EXPECT_EQ(MessageOf([&] { Comm.SetMonitorEvents({evRxChar}); }), "Port already assigned (open) (Error: -1) ");
  EXPECT_EQ(MessageOf([&] { Comm.SetReadBufSize(1); }), "Port already assigned (open) (Error: -1) ");
  EXPECT_EQ(MessageOf([&] { Comm.SetWriteBufSize(1); }), "Port already assigned (open) (Error: -1) ");
  // The same value is no change.
  EXPECT_EQ(MessageOf([&] { Comm.SetDeviceName("Com2"); }), "(no error)");
  Comm.Close();
  Comm.SetDeviceName("COM1");
  EXPECT_EQ(Comm.DeviceName(), "COM1");
}

TEST_F(CommTest, FlowControlFlagWords) {
  S.Reported.Flags = 0xFFFFFFFFu & ~0x3000u;  // the driver's own bits, RTS field clear
  const std::pair<async32::TFlowControl, uint32_t> cases[] = {
      {async32::fcNone, 0x1011}, {fcCTS, 0x2005}, {fcDTR, 0x29}, {fcSoftware, 0x1311}};
  for (auto [flow, flags] : cases) {
    Comm.SetFlowControl(flow);
    // The four explicit modes yield fixed words unrelated to the driver's bits, so they replace
    // the whole flag word.
    EXPECT_EQ(Comm.BuildDcb(S.Reported).Flags, flags) << int(flow);
  }
  // fcDefault keeps the driver's bits; options are set or cleared one by one.
  Comm.SetFlowControl(fcDefault);
  uint32_t optionBits = 0x2 | 0x40 | 0x80 | 0x400 | 0x800;
  EXPECT_EQ(Comm.BuildDcb(S.Reported).Flags, (S.Reported.Flags | 0x1010) & ~optionBits);
  Comm.SetOptions({coIgnoreXOff, coParityCheck});
  // coIgnoreXOff is 0x80 and coParityCheck 0x2, together 0x82 on top of the cleared word.
  EXPECT_EQ(Comm.BuildDcb(S.Reported).Flags, ((S.Reported.Flags | 0x1010) & ~optionBits) | 0x82);
  Comm.SetFlowControl(fcCTS);
  // fcCTS gives 0x2005, and the two options add 0x82: 0x2005 | 0x82 = 0x2087.
  EXPECT_EQ(Comm.BuildDcb(S.Reported).Flags, 0x2087u);
}

TEST_F(CommTest, QueueLimitsFollowTheReadQueue) {
  Comm.SetReadBufSize(4096);
  TDCB d = Comm.BuildDcb(S.Reported);
  // Both limits are a quarter of the read queue: 4096 / 4 = 1024.
  EXPECT_EQ(d.XonLim, 1024);
  EXPECT_EQ(d.XoffLim, 1024);
  Comm.SetReadBufSize(10000000);
  // A quarter of 10,000,000 would be 2,500,000, which is capped to the 16-bit 0xFFFF.
  EXPECT_EQ(Comm.BuildDcb(S.Reported).XonLim, 0xFFFF);
}

TEST_F(CommTest, EscapesAndBreak) {
  // Line control before Open throws with code -1.
  EXPECT_EQ(MessageOf([&] { Comm.SetDTRState(true); }), "Port not open, unable to complete operation (Error: -1) ");
  Comm.Open();
  Comm.SetDTRState(true);
  Comm.SetDTRState(false);
  Comm.SetRTSState(true);
  Comm.SetRTSState(false);
  Comm.SetXonXoffState(true);
  Comm.SetXonXoffState(false);
  Comm.SetBreakState(true);
  Comm.SetBreakState(false);
  EXPECT_EQ(S.Escapes, (std::vector<uint32_t>{SETDTR, CLRDTR, SETRTS, CLRRTS, SETXON, SETXOFF, SETBREAK, CLRBREAK}));
  // PurgeComm has been called twice with PURGE_ALL by this point; PurgeIn then adds a purge of
  // only the receive side.
  EXPECT_EQ(S.Purges, (std::vector<uint32_t>{PURGE_ALL, PURGE_ALL}));
  Comm.PurgeIn();
  EXPECT_EQ(S.Purges.back(), PURGE_RXCLEAR | PURGE_RXABORT);
}

TEST_F(CommTest, ReadWriteAndTheirFailures) {
  uint8_t buf[8];
  // Read and write on a closed port throw with code 6 rather than -1.
  EXPECT_EQ(MessageOf([&] { Comm.Write("x", 1); }), "Write error (Error: 6) ");
  EXPECT_EQ(MessageOf([&] { Comm.Read(buf, 8); }), "Read error (Error: 6) ");
  Comm.Open();
  EXPECT_EQ(Comm.Write("abc", 3), 3);
  EXPECT_EQ(std::string(S.Output.begin(), S.Output.end()), "abc");
  S.Input = {'x', 'y'};
  EXPECT_EQ(Comm.InQueCount(), 2);
  EXPECT_EQ(Comm.Read(buf, 8), 2);
  // With Input drained, Read returns 0 without throwing.
  EXPECT_EQ(Comm.Read(buf, 8), 0);
  S.WriteResult = ICommBackend::kTimedOut;
  // A timeout is not an error: Write returns -1, while any other failure code throws with that
  // code.
  EXPECT_EQ(Comm.Write("a", 1), -1);
  S.WriteResult = 109;
  EXPECT_EQ(MessageOf([&] { Comm.Write("a", 1); }), "Write error (Error: 109) ");
}

// 0x1FF triggers the handlers in a fixed order; OnError receives the mask from ClearCommError (12
// = parity | framing) and OnRxChar the count of waiting bytes (3).
TEST_F(CommTest, DispatcherCallsHandlersInOrder) {
  std::vector<std::string> seen;
  Comm.OnBreak = [&](TCustomComm&) { seen.push_back("Break"); };
  Comm.OnCts = [&](TCustomComm&) { seen.push_back("Cts"); };
  Comm.OnDsr = [&](TCustomComm&) { seen.push_back("Dsr"); };
  Comm.OnError = [&](TCustomComm&, uint32_t e) { seen.push_back("Error " + std::to_string(e)); };
  Comm.OnRing = [&](TCustomComm&) { seen.push_back("Ring"); };
  Comm.OnRlsd = [&](TCustomComm&) { seen.push_back("Rlsd"); };
  Comm.OnRxChar = [&](TCustomComm&, uint32_t n) { seen.push_back("RxChar " + std::to_string(n)); };
  Comm.OnRxFlag = [&](TCustomComm&) { seen.push_back("RxFlag"); };
  Comm.OnTxEmpty = [&](TCustomComm&) { seen.push_back("TxEmpty"); };
  Comm.Open();
  S.Errors = 12;
  S.Input = {1, 2, 3};
  S.Dispatch(0x1FF);
  EXPECT_EQ(seen, (std::vector<std::string>{"Break", "Cts", "Dsr", "Error 12", "Ring", "Rlsd", "RxChar 3", "RxFlag",
                                            "TxEmpty"}));
  // No RxChar without waiting bytes.
  seen.clear();
  S.Input.clear();
  S.Dispatch(EV_RXCHAR | EV_TXEMPTY);
  EXPECT_EQ(seen, std::vector<std::string>{"TxEmpty"});
}

TEST_F(CommTest, AHandlerThatClosesThePortEndsTheDispatch) {
  int after = 0;
  Comm.OnError = [&](TCustomComm& c, uint32_t) { c.Close(); };
  Comm.OnTxEmpty = [&](TCustomComm&) { ++after; };
  Comm.Open();
  // Copied because the handler's Close runs StopEvents, which nulls S.Dispatch while this call is
  // still in progress.
  auto dispatch = S.Dispatch;
  dispatch(EV_ERR | EV_TXEMPTY);
  EXPECT_FALSE(Comm.Enabled());
  // Once OnError has closed the port, OnTxEmpty is not called even though its bit was set.
  EXPECT_EQ(after, 0);
}

TEST(CommPorts, ComNamesMapToDevices) {
  // Clear overrides from the environment so the default mapping is tested.
  unsetenv("QUVWIN32_COM1");
  unsetenv("QUVWIN32_COM12");
  EXPECT_EQ(ResolveComDevice("COM1"), "/dev/ttyS0");
  EXPECT_EQ(ResolveComDevice("Com2"), "/dev/ttyS1");
  EXPECT_EQ(ResolveComDevice("com12"), "/dev/ttyS11");
  setenv("QUVWIN32_COM1", "/dev/ttyUSB0", 1);
  EXPECT_EQ(ResolveComDevice("COM1"), "/dev/ttyUSB0");
  // An empty override is ignored and the default mapping returns.
  setenv("QUVWIN32_COM1", "", 1);
  EXPECT_EQ(ResolveComDevice("COM1"), "/dev/ttyS0");
  unsetenv("QUVWIN32_COM1");
  // Names that are not COM plus a number in the accepted range, including COM0 and COM1234, come
  // back unchanged.
  for (const char* other : {"COM0", "COM", "COMx", "/dev/pts/3", "COM1234", "LPT1"})
    EXPECT_EQ(ResolveComDevice(other), other);
  // Port indices 0 to 7 give COM1 to COM8; index 8 returns the second argument.
  EXPECT_EQ(ComPortDeviceName(0, "Com2"), "COM1");
  EXPECT_EQ(ComPortDeviceName(7, "Com2"), "COM8");
  EXPECT_EQ(ComPortDeviceName(8, "Com2"), "Com2");
}

TEST(CommPorts, ConnectTakesTheSettings) {
  TFakeState s;
  TComm comm(std::make_unique<TFakeBackend>(s));
  TSettingsRec set = DefaultSettings();
  set.ComPort = 2;
  set.BaudRate = br19200;
  set.Parity = paEven;
  set.DataBits = da7;
  set.StopBits = sb20;
  set.FlowControl = 1;
  PrepareConnect(comm, set);
  // ComPort is zero-based, so 2 becomes COM3; FlowControl 1 selects fcCTS, and coIgnoreXOff is set
  // as the only option.
  EXPECT_EQ(comm.DeviceName(), "COM3");
  EXPECT_EQ(comm.BaudRate(), br19200);
  EXPECT_EQ(comm.Parity(), paEven);
  EXPECT_EQ(comm.Databits(), da7);
  EXPECT_EQ(comm.Stopbits(), sb20);
  EXPECT_EQ(comm.FlowControl(), fcCTS);
  EXPECT_EQ(comm.Options(), TCommOptions{coIgnoreXOff});
  // Values out of range from a damaged settings file fall back.
  set.BaudRate = 200;
  set.Parity = 9;
  set.DataBits = 9;
  set.StopBits = 9;
  set.FlowControl = 9;
  // Each out-of-range field falls back: 9600 baud, no parity, 8 data bits, 1 stop bit, no flow
  // control.
  ApplyLineSettings(comm, set);
  EXPECT_EQ(comm.BaudRate(), br9600);
  EXPECT_EQ(comm.Parity(), paNone);
  EXPECT_EQ(comm.Databits(), da8);
  EXPECT_EQ(comm.Stopbits(), sb10);
  EXPECT_EQ(comm.FlowControl(), async32::fcNone);

  // The mask keeps the low data bits, 2^bits - 1; for example, 7 bits give 127.
  EXPECT_EQ(ReceiveMask(da4), 15);
  EXPECT_EQ(ReceiveMask(da5), 31);
  EXPECT_EQ(ReceiveMask(da6), 63);
  EXPECT_EQ(ReceiveMask(da7), 127);
  EXPECT_EQ(ReceiveMask(da8), 255);
  // Up to 1200 baud the limit is the rate divided by 20, truncated (110 / 20 = 5); 2400 gives 100.
  EXPECT_EQ(SenderCharLimit(br110), 5);
  EXPECT_EQ(SenderCharLimit(br300), 15);
  EXPECT_EQ(SenderCharLimit(br600), 30);
  EXPECT_EQ(SenderCharLimit(br1200), 60);
  EXPECT_EQ(SenderCharLimit(br2400), 100);
}

TEST(CommPorts, ConnectAndReconfigure) {
  TFakeState s;
  TComm comm(std::make_unique<TFakeBackend>(s));
  TSettingsRec set = DefaultSettings();
  ReconfigureSerial(comm, set);  // closed: nothing happens
  EXPECT_TRUE(s.Calls.empty());
  // Default settings open ttyS0 and raise DTR then RTS, with coIgnoreXOff (0x80) in the written
  // flags.
  ConnectSerial(comm, set);
  EXPECT_TRUE(comm.Enabled());
  EXPECT_EQ(s.OpenedPath, "/dev/ttyS0");
  EXPECT_EQ(s.Escapes, (std::vector<uint32_t>{SETDTR, SETRTS}));
  EXPECT_EQ(s.Written.back().Flags & 0x80, 0x80u);  // coIgnoreXOff
  set.BaudRate = br38400;
  // On the open port this writes a new DCB and raises DTR and RTS again.
  ReconfigureSerial(comm, set);
  EXPECT_EQ(s.Written.back().BaudRate, 38400u);
  EXPECT_EQ(s.Escapes, (std::vector<uint32_t>{SETDTR, SETRTS, SETDTR, SETRTS}));
  comm.Close();

  // A refused line setting at connect leaves the port closed.
  s.SetStateResult = 87;
  EXPECT_THROW(ConnectSerial(comm, set), ECommError);
  EXPECT_FALSE(comm.Enabled());
}
