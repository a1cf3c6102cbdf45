/*
 * Runs a framed request-and-reply session with a switch over the terminal's line, driven by one
 * command text at a time. ParseCommandLine turns "REA", "WRI", "DEA" or an exit word into a
 * TPadsCommandLine. RunLine then chains PadsCommand calls inside coroutine tasks. Each task waits
 * either for bytes in the engine's PadsRing or for a number of ticks; Tick and Poll resume the
 * single stored waiter once its condition holds. Frames use BuildFrame: the header (the first four
 * bytes) must be ACKed before the rest is sent and the reply is read. Engine.PadsState (2 linking,
 * 3 active, 0 ended) is shared with the engine, and every step adds a line to Status for the
 * window.
 */
#include "transfer/Pads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/StringHelpers.h"
#include "engine/EventEngine.h"

namespace quv {

namespace pads {

// Returns the byte that brings the sum to 0 mod 256. For example, for 0x10 and 0x20 the sum is
// 0x30 and the result is 0xD0, and 0x30 + 0xD0 = 0x100. An empty input, or a sum that is a
// multiple of 256, gives 0x100, which the cast turns into 0.
uint8_t Checksum(const uint8_t* bytes, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

// The frame is STX, length byte, type, extra, data, checksum, ETX. The checksum covers everything
// after STX, so ReceiveFrame's sum over len, type, extra, data and checksum comes to 0. The length
// byte comes from the caller and is not derived from data.size().
std::vector<uint8_t> BuildFrame(uint8_t type, uint8_t lengthByte, uint8_t extra, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f;
  f.reserve(data.size() + 6);
  f.push_back(STX);
  f.push_back(lengthByte);
  f.push_back(type);
  f.push_back(extra);
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(Checksum(f.data() + 1, f.size() - 1));
  f.push_back(ETX);
  return f;
}

// Splits n into a low part of 1..64 and a count of 64-byte units, which ReceiveFrame rebuilds as
// extra * 64 + len. For example, 130 gives (2, 2), 128 gives (64, 1) and 0 gives (0, 0).
std::pair<uint8_t, uint8_t> LoadLengthBytes(size_t n) {
  const size_t low = n % 64 == 0 && n > 0 ? 64 : n % 64;
  return {static_cast<uint8_t>(low), static_cast<uint8_t>((n - low) / 64)};
}

// Multiplies a short announced length by the rounded ratio to blockSize, so the result can go
// above blockSize. For example, 100 with 256 gives a ratio of 2.56, rounded to 3, so the result is
// 300; 128 with 320 gives 2.5, rounded to 2, so the result is 256. A value of 0, or one at or
// above blockSize, is returned unchanged.
uint32_t AdjustedBlockLength(uint32_t announced, uint32_t blockSize) {
  if (announced == 0 || announced >= blockSize) return announced;
  const double factor = std::nearbyint(static_cast<double>(blockSize) / announced);  // halves to even
  return announced * static_cast<uint32_t>(std::max(1.0, factor));
}

// Index 0..34 is the status code. Codes from 12 upward are errors, and StatusLine prefixes them. A
// text ending in "tries = " gets the attempt number appended by StatusLine. Any code outside the
// table gives an empty text.
std::string StatusText(int code) {
  static const char* const kTexts[] = {
      "Waiting for input",
      "Linking                  : tries = ",
      "Exiting                  : tries = ",
      "Opening file for reading : tries = ",
      "Opening file for writing : tries = ",
      "Deallocating file        : tries = ",
      "Reading block ",
      "  Get block ",
      "Writing block ",
      "  Load block ",
      "Closing file             : tries = ",
      "",
      "Forced release error",
      "Asy break error",
      "Msg length error",
      "CRC error",
      "Error opening file",
      "Wrong msg error",
      "File syntax error",
      "IOS timeout error",
      "Error writing file",
      "EOF error",
      "Error reading file",
      "Error closing file",
      "Error deallocating file",
      "Wrong file specification",
      "Unexisting file",
      "Nack received",
      "Transmission fault       : tries = ",
      "Timeout on reception     : tries = ",
      "CRC fault on reception   : tries = ",
      "Wrong msg length received: tries = ",
      "Premature ETX received   : tries = ",
      "Header of CMD nacked",
      "Block No wrong",
  };
  return code >= 0 && code <= 34 ? kTexts[code] : "";
}

namespace {
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
std::string PadTo(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}
// "tries = " is eight characters long, so the test needs at least eight characters.
bool EndsWithTries(const std::string& s) { return s.size() >= 8 && s.compare(s.size() - 8, 8, "tries = ") == 0; }
// Right-justified to the given width. A longer number is not cut, so Right(12345, 4) gives
// "12345".
std::string Right(unsigned v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*u", width, v);
  return buf;
}
// Zero-padded, so Zeros(42, 5) gives "00042".
std::string Zeros(unsigned v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, v);
  return buf;
}
}  // namespace

// For example, StatusLine(1, 2) gives the Linking text, then "2", then five blanks. A text without
// tries is padded to 55 characters, and code 12 or above is prefixed with "### ERROR ### ".
std::string StatusLine(int code, int attempt) {
  std::string text = StatusText(code);
  if (EndsWithTries(text))
    text += std::to_string(attempt) + "     ";
  else
    text = PadTo(text, 55);
  return code >= 12 ? "### ERROR ### " + text : text;
}

// Every listed name is padded to 15 characters. A code that is not listed is shown as three
// zero-padded digits, so 25 becomes "025".
std::string ReplyCodeText(int code) {
  static const std::pair<int, const char*> kNames[] = {
      {3, "asy break      "},  {4, "forced release "},  {5, "cmd type       "},  {6, "cmd length     "},
      {7, "crc            "},  {8, "file           "},  {9, "open           "},  {10, "file not found "},
      {11, "write cc       "}, {12, "read           "}, {13, "eof            "}, {14, "close cc       "},
      {15, "dealloc cc     "}, {16, "ios timeout    "}, {17, "block no       "}, {18, "buffer empty   "},
      {19, "fdb cc         "}, {20, "tsa msg invalid"}, {21, "open cc        "}, {22, "read cc        "},
      {32, "p release      "}, {33, "wait loop      "}, {34, "slave timeout  "}};
  for (const auto& [c, name] : kNames)
    if (c == code) return name;
  return Zeros(static_cast<unsigned>(code), 3);
}

// The value is decimal, or hexadecimal when it ends in H or h. "1AH" gives 26, while "1A" fails
// because A is not a decimal digit. The check after each digit rejects anything above 0xFFFF
// before v can grow further.
bool ParseId(const std::string& text, uint16_t& value) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return false;
  int base = 10;
  if (t.back() == 'H' || t.back() == 'h') {
    base = 16;
    t.pop_back();
    if (t.empty()) return false;
  }
  unsigned long v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    if (v > 0xFFFF) return false;
  }
  value = static_cast<uint16_t>(v);
  return true;
}

namespace {
std::string BadFile(const std::string& text) { return "?? " + StatusText(25) + " /" + text + "/"; }
// "device,file": both ids, or the error line.
bool ParseIds(const std::string& text, TPadsCommandLine& c) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    c.Error = BadFile(text);
    return false;
  }
  const std::string dev = TrimBlanks(text.substr(0, comma)), file = TrimBlanks(text.substr(comma + 1));
  if (!ParseId(dev, c.Device)) {
    c.Error = "?? Wrong logical device id /" + dev + "/";
    return false;
  }
  if (!ParseId(file, c.File)) {
    c.Error = "?? Wrong logical file id /" + file + "/";
    return false;
  }
  return true;
}
}  // namespace

// A blank line returns the default Kind, None, which RunLine counts as success. Exit words must
// match the whole line, ignoring case. Any other command is recognised by its first three letters
// alone, so "READ" is taken as REA.
TPadsCommandLine ParseCommandLine(const std::string& line) {
  TPadsCommandLine c;
  const std::string text = TrimBlanks(line);
  const std::string upper = Upper(text);
  if (text.empty()) return c;
  static const char* const kExit[] = {"REL", "RE", "E", "EX", "EXI", "EXIT"};
  for (const char* e : kExit)
    if (upper == e) {
      c.Kind = TPadsCommandLine::Exit;
      return c;
    }
  const std::string word = upper.substr(0, 3);
  if (word != "REA" && word != "WRI" && word != "DEA") {
    c.Kind = TPadsCommandLine::Unknown;
    c.Error = "?? Unrecognized command /" + text + "/";
    return c;
  }
  // The rest keeps its case: it may hold a local file name.
  const std::string rest = TrimBlanks(text.substr(3));
  // Kind stays Bad until parsing finishes, so every early return below reports Bad together with
  // its Error.
  c.Kind = TPadsCommandLine::Bad;
  if (word == "DEA") {
    if (!ParseIds(rest, c)) return c;
    c.Kind = TPadsCommandLine::Deallocate;
  } else if (word == "REA") {
    // REA device,file local-name (the name may hold blanks).
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
      c.Error = BadFile(rest);
      return c;
    }
    if (!ParseIds(rest.substr(0, blank), c)) return c;
    c.Local = TrimBlanks(rest.substr(blank + 1));
    c.Kind = TPadsCommandLine::Read;
  } else {
    // WRI local-name device,file.
    const size_t blank = rest.find_last_of(' ');
    if (blank == std::string::npos) {
      c.Error = BadFile(rest);
      return c;
    }
    if (!ParseIds(rest.substr(blank + 1), c)) return c;
    c.Local = TrimBlanks(rest.substr(0, blank));
    c.Kind = TPadsCommandLine::Write;
  }
  if (c.Kind != TPadsCommandLine::Deallocate && c.Local.empty()) {
    c.Kind = TPadsCommandLine::Bad;
    c.Error = BadFile(rest);
  }
  return c;
}

}  // namespace pads

using namespace pads;

// ------------------------------------------------------------ waiting

struct TPads::TWait {
  // There is one awaiter per wait. If the condition already holds, the coroutine goes on at once;
  // otherwise its handle becomes the single Waiter that Poll resumes.
  TPads& P;
  bool await_ready() const { return P.WaitSatisfied(); }
  void await_suspend(std::coroutine_handle<> h) { P.Waiter = h; }
  // Clearing WaitKind here means Tick stops counting down once the wait has ended.
  void await_resume() { P.WaitKind = EWait::None; }
};

// The wait also ends when the Pads timer reaches 0 or below. After resuming, the caller must check
// Waiting() to tell the bytes arriving apart from a time-out.
TPads::TWait TPads::Bytes(size_t n) {
  WaitKind = EWait::Bytes;
  WaitBytes = n;
  return TWait{*this};
}

// Delay is counted down by Tick, one step per tick.
TPads::TWait TPads::Ticks(int n) {
  WaitKind = EWait::Ticks;
  Delay = n;
  return TWait{*this};
}

bool TPads::WaitSatisfied() const {
  switch (WaitKind) {
    case EWait::Bytes:
      return Waiting() >= WaitBytes || Engine.Timers[tmr::Pads] <= 0;
    case EWait::Ticks:
      return Delay <= 0;
    default:
      return true;
  }
}

size_t TPads::Waiting() const { return Engine.PadsRing.Count; }

uint8_t TPads::Take() { return Engine.RingGet(); }

// ------------------------------------------------------------ life

TPads::TPads(TEventEngine& engine, const TSettingsRec& settings, TPadsHost host)
    : Engine(engine), Settings(settings), Host(std::move(host)) {}

TPads::~TPads() = default;

// True when the window is open, no task is running and the session is active (state 3).
bool TPads::Idle() const { return Open && !Running && Engine.PadsState == 3; }

// States 0..3 have names; any larger state is shown as Disconnected.
std::string TPads::StateText() const {
  static const char* const kStates[] = {"Disconnected", "Wait for password", "Linking", "Active"};
  return Engine.PadsState <= 3 ? kStates[Engine.PadsState] : kStates[0];
}

void TPads::Changed() {
  if (Host.Changed) Host.Changed();
}

void TPads::Add(const std::string& line) {
  Status.push_back(line);
  LastProgress = false;
  if (Status.size() > 2000) {
    Status.erase(Status.begin(), Status.begin() + 500);
    Dropped += 500;
  }
  Changed();
}

// Repeated progress lines replace each other, so the retries of one sub-block take up a single
// line.
void TPads::AddProgress(const std::string& line) {
  if (LastProgress && !Status.empty()) {
    Status.back() = line;
    Changed();
  } else {
    Add(line);
  }
  LastProgress = true;
}

// Running is set before the task starts, so Command refuses a second task. The Poll that follows
// handles a task whose first wait is already met or that has already finished.
void TPads::Start(TTask task) {
  Current = std::move(task);
  Running = true;
  Changed();
  Current.Start();
  Poll();
}

// A nested call returns at once, and the outer loop carries on. std::exchange clears Waiter before
// resume, so the resumed coroutine can store its next wait. The loop runs while that new wait is
// already met.
void TPads::Poll() {
  if (InPoll) return;
  InPoll = true;
  while (Waiter && WaitSatisfied()) {
    auto h = std::exchange(Waiter, {});
    h.resume();
  }
  InPoll = false;
  // A finished task is reset here, and any exception it ended with is rethrown to Poll's caller.
  if (Running && Current.Done()) {
    Running = false;
    const std::exception_ptr error = Current.Error();
    Current = TTask();
    Waiter = {};
    WaitKind = EWait::None;
    Changed();
    if (error) std::rethrow_exception(error);
  }
}

// Called once per tick. It only decrements Delay for a Ticks wait and then tries to resume the
// waiter.
void TPads::Tick() {
  // Without a line nothing would answer: the session ends now instead of
  // after every time-out of every retry.
  if (Open && Engine.PadsState >= 2 && Host.LineOpen && !Host.LineOpen()) {
    LineLost();
    return;
  }
  if (WaitKind == EWait::Ticks && Delay > 0) --Delay;
  Poll();
}

// Counts a command that was stopped as finished and failed, so FinishedCount and LastSucceeded
// still change.
void TPads::StopRunning() {
  if (!Running) return;
  // Destroying the exchange closes (and for a read removes) its local file.
  Waiter = {};
  WaitKind = EWait::None;
  Current = TTask();
  Running = false;
  if (CommandRunning) {
    CommandRunning = false;
    LastSucceeded = false;
    ++FinishedCount;
  }
}

// Ends a running session without closing the window through the host; Open is already false, so
// EndSession will not call CloseWindow.
void TPads::Abort() {
  StopRunning();
  Open = false;
  if (Engine.PadsState >= 2) EndSession(false);
}

// Does nothing when there is neither a window nor a session. The message appears only if a task
// ran or the session had got past the password.
void TPads::LineLost() {
  if (!Open && Engine.PadsState < 2) return;
  const bool running = Running;
  StopRunning();
  if (running || Engine.PadsState >= 2) Add("?? The line to the switch is closed");
  EndSession(true);
}

// Each opening of the window starts with an empty status list and tries to link.
void TPads::WindowShown() {
  Open = true;
  Status.clear();
  Dropped = 0;
  LastProgress = false;
  Changed();
  Start(LinkSequence());
}

// In state 3 the switch is sent an exit before the session ends. Setting Open to false first stops
// EndSession from calling the host's CloseWindow for a window that is already going.
void TPads::WindowClosed() {
  if (!Open) return;
  // The window goes while a command runs: it stops where it is.
  StopRunning();
  Open = false;
  if (Engine.PadsState == 3) {
    Start(ExitAndEnd());
    return;
  }
  EndSession(true);
}

// Returns false, and starts nothing, while a task runs or when the window is closed.
bool TPads::Command(const std::string& line) {
  if (Running || !Open) return false;
  CommandText = line;
  Start(RunLine(line));
  return true;
}

// The button texts follow the orders that ParseCommandLine expects: "DEA d,f", "REA d,f name" and
// "WRI name d,f".
bool TPads::DeallocateBtnClick() { return Command("DEA " + DeviceId + "," + FileId); }
bool TPads::ReadBtnClick() { return Command("REA " + DeviceId + "," + FileId + " " + LocalName); }
bool TPads::WriteBtnClick() { return Command("WRI " + LocalName + " " + DeviceId + "," + FileId); }

// Resets the engine's PADS state and ring, and ends a transfer of kind 2. It hands the line
// settings back to the host only if LinkSequence changed them.
void TPads::EndSession(bool closeWindow) {
  Engine.PadsState = 0;
  Engine.PadsReply.clear();
  Engine.PadsRing = TPadsRing{};
  if (Engine.TransferKind == 2) {
    Engine.TransferActive = false;
    Engine.TransferKind = 0;
  }
  if (LineSaved) {
    LineSaved = false;
    if (Host.LineSettings) Host.LineSettings(false);
  }
  if (closeWindow) {
    if (Open) {
      Open = false;
      if (Host.CloseWindow) Host.CloseWindow();
    }
    // The terminal goes on below; the switch gets an Esc.
    Engine.DisplayByte('\r');
    Engine.DisplayByte('\n');
    Engine.SendByte(27);
  }
  if (Host.RefreshStatusBar) Host.RefreshStatusBar();
  Changed();
}

// Only Yes or OK counts as agreement. Without a host Ask callback the answer is Cancel, which
// gives false.
bool TPads::Ask(const std::string& text, uint32_t buttons, TMsgDlgType kind) {
  TMessageBox box;
  box.Text = text;
  box.Type = kind;
  box.Buttons = buttons;
  const int r = Host.Ask ? Host.Ask(box) : mr::Cancel;
  return r == mr::Yes || r == mr::Ok;
}

// ------------------------------------------------------------ frames

TTask TPads::SendPart(std::vector<uint8_t> bytes) {
  // When PadsDelay is set, waits that many ticks first, but never more than 10.
  if (Settings.PadsDelay > 0) co_await Ticks(std::min<int>(Settings.PadsDelay, 10));
  if (Host.SendRaw) Host.SendRaw(bytes.data(), bytes.size());
  co_return 0;
}

// A lone ETX is sent, then there is a 10-tick pause before the time-out is reported as rTimeout.
TTask TPads::TimedOut() {
  const uint8_t etx = ETX;
  if (Host.SendRaw) Host.SendRaw(&etx, 1);
  co_await Ticks(10);
  co_return rTimeout;
}

// The Pads timer is set once for the whole frame, so every wait below shares that one time limit.
// The result is the reply type, or rAck, rRefused, rFrame, rBadLength, rBadChecksum or rTimeout.
TTask TPads::ReceiveFrame(int expected, int ticks, bool acceptAck) {
  Engine.Timers[tmr::Pads] = expected == tLoadBlock && ImprovedInForce ? 60 : ticks;
  for (;;) {
    // Bytes before a frame start are dropped: that is how the line finds
    // the frames again after a damaged one.
    for (;;) {
      co_await Bytes(1);
      // Bytes(1) also resumes on a time-out, so an empty ring here means the time ran out.
      if (Waiting() == 0) co_return co_await TimedOut();
      const uint8_t b = Take();
      if (b == STX) break;
      if (acceptAck && b == ACK) co_return rAck;
      if (acceptAck && b == REFUSED) co_return rRefused;
    }
    co_await Bytes(3);
    if (Waiting() < 3) co_return co_await TimedOut();
    const uint8_t len = Take(), type = Take(), extra = Take();
    // A length byte with its top bit set, or above 64, ends the frame: input is skipped up to the
    // next ETX or a time-out.
    if ((len & 0x80) || len > 64) {
      for (;;) {
        co_await Bytes(1);
        if (Waiting() == 0 || Take() == ETX) break;
      }
      co_return rBadLength;
    }
    size_t n = len;
    // With the improved protocol, extra counts 64-byte units, so extra 2 with len 2 means 130 data
    // bytes.
    if (type == tLoadBlock && ImprovedInForce) n = static_cast<size_t>(extra) * 64 + len;
    // The two extra bytes are the checksum and the ETX.
    co_await Bytes(n + 2);
    if (Waiting() < n + 2) co_return co_await TimedOut();
    std::vector<uint8_t> data(n);
    unsigned sum = len + type + extra;
    for (size_t i = 0; i < n; ++i) sum += (data[i] = Take());
    sum += Take();  // the checksum
    Take();         // ETX, not checked
    if (acceptAck) {
      // A whole frame while the header waits for its ACK: the header was
      // not taken.
      co_return rFrame;
    }
    if ((sum & 0xFF) != 0) co_return rBadChecksum;
    if (type != expected && type != tNegative) {
      // A late reply of another request: never the reply to this one.
      continue;
    }
    Reply.Type = type;
    Reply.Extra = extra;
    Reply.Data = std::move(data);
    co_return type;
  }
}

// ------------------------------------------------------------ commands

void TPads::AttemptLine(uint8_t type, int attempt) {
  // Each attempt adds one line. The attempt number is followed by five blanks, as in StatusLine,
  // and block lines show BlockNumber right-aligned in four characters.
  const std::string tries = std::to_string(attempt) + "     ";
  switch (type) {
    case tOpenRead:
      Add(StatusLine(3, attempt));
      break;
    case tOpenWrite:
      Add(StatusLine(4, attempt));
      break;
    case tClose:
      Add(StatusLine(10, attempt));
      break;
    case tDeallocate:
      Add(StatusLine(5, attempt));
      break;
    case tReadBlock:
      Add(StatusText(6) + Right(BlockNumber, 4) + "      : tries = " + tries);
      break;
    case tWriteBlock:
      Add(StatusText(8) + Right(BlockNumber, 4) + "      : tries = " + tries);
      break;
    case tLoadBlock:
      if (ImprovedInForce)
        AddProgress("  Load block     : tries = " + tries);
      else
        AddProgress(StatusText(9) + Right(static_cast<unsigned>(SubBlock), 4) + "    : tries = " + tries);
      break;
    case tGetBlock:
      AddProgress(StatusText(7) + Right(static_cast<unsigned>(SubBlock), 4) + "    : tries = " + tries);
      break;
    default:
      break;
  }
}

// For a failure code that the type knows, two lines show the main and sub code bytes from fixed
// offsets in the reply data, with 0 used where the reply is shorter. Every other failure gets the
// single generic line. End of file on a read block adds nothing.
void TPads::FailureTexts(uint8_t type, int code) {
  const auto byte = [this](size_t i) { return ByteToHex2(i < Reply.Data.size() ? Reply.Data[i] : 0); };
  switch (type) {
    case tOpenRead:
    case tOpenWrite:
      if (code == 21) {
        Add("?? Unsuccesfull open. Main code = " + byte(4));
        Add("                      Sub  code = " + byte(5));
        return;
      }
      break;
    case tClose:
      if (code == 14) {
        Add("?? Unsuccesfull Closure of file. Main code = " + byte(0));
        Add("                                 Sub  code = " + byte(1));
        return;
      }
      break;
    case tDeallocate:
      if (code == 15) {
        Add("?? Unsuccesfull deallocate. Main code = " + byte(0));
        Add("                            Sub  code = " + byte(1));
        return;
      }
      break;
    case tReadBlock:
      if (code == 13) return;  // end of file
      if (code == 22) {
        Add("?? Unsuccesfull read operation. Main code = " + byte(2));
        Add("                                Sub  code = " + byte(3));
        return;
      }
      break;
    case tWriteBlock:
      if (code == 11) {
        Add("?? Unsuccesfull write operation. Main code = " + byte(2));
        Add("                                 Sub  code = " + byte(3));
        return;
      }
      break;
    case tGetFdb:
      if (code == 19) {
        Add("?? Unsuccesfull get FDB. Main code = " + byte(0));
        Add("                         Sub  code = " + byte(1));
        return;
      }
      break;
    default:
      break;
  }
  Add("?? Unexpected error received " + ReplyCodeText(code));
}

namespace {
// The number of ticks to wait for the reply frame, which is longest for open, deallocate and get
// FDB.
int ReplyTimeout(uint8_t type) {
  switch (type) {
    case tOpenRead:
    case tOpenWrite:
    case tDeallocate:
    case tGetFdb:
      return 350;
    case tClose:
    case tReadBlock:
    case tWriteBlock:
      return 60;
    case tLoadBlock:
    case tGetBlock:
      return 80;
    default:
      return 150;
  }
}
// The status code of the step, kept in PadsStep; 11 is used for any type not listed.
int StepOf(uint8_t type) {
  switch (type) {
    case tOpenRead:
      return 3;
    case tOpenWrite:
      return 4;
    case tDeallocate:
      return 5;
    case tReadBlock:
      return 6;
    case tGetBlock:
      return 7;
    case tWriteBlock:
      return 8;
    case tLoadBlock:
      return 9;
    case tClose:
      return 10;
    default:
      return 11;
  }
}
// Reply codes that are retried, with the status they show.
int RetriedStatus(int code) {
  switch (code) {
    case 3:
      return 13;
    case 5:
      return 17;
    case 6:
      return 14;
    case 7:
      return 15;
    case 16:
    case 17:
      return 34;
    default:
      return -1;
  }
}
// Reads a little-endian word, so bytes 0x00 and 0x01 at the offset give 256. The absent value is
// returned when fewer than two bytes are there.
uint16_t Word(const std::vector<uint8_t>& d, size_t at, uint16_t absent) {
  return at + 1 < d.size() ? static_cast<uint16_t>(d[at] | (d[at + 1] << 8)) : absent;
}
// Six bytes: the device id and file id, each little-endian, then two 0x2A bytes. This matches the
// length byte 6 that callers pass.
std::vector<uint8_t> Ids(uint16_t device, uint16_t file) {
  return {static_cast<uint8_t>(device & 0xFF),
          static_cast<uint8_t>(device >> 8),
          static_cast<uint8_t>(file & 0xFF),
          static_cast<uint8_t>(file >> 8),
          0x2A,
          0x2A};
}
// Only the low 16 bits are sent. BlockLength is capped at 0xFFFF, so a block count never loses
// bits.
std::vector<uint8_t> U16(uint32_t v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }
}  // namespace

// Each attempt sends the header, waits for its ACK, sends the rest, and then reads the reply of
// the expected type. The result is 1 for reply status 0 or 1, otherwise 0. As side results it sets
// LastReplyStatus, OpenRefused, and for open and read block also BlockLength and AnnouncedLength.
TTask TPads::PadsCommand(uint8_t type, std::vector<uint8_t> data, uint8_t extra, uint8_t lengthByte) {
  const std::vector<uint8_t> frame = BuildFrame(type, lengthByte, extra, data);
  const std::vector<uint8_t> header(frame.begin(), frame.begin() + 4), rest(frame.begin() + 4, frame.end());
  PadsStep = StepOf(type);
  LastReplyStatus = 0;
  OpenRefused = false;
  // At least one attempt is always made, and never more than five.
  const int retries = std::clamp<int>(Settings.PadsRetries, 1, 5);
  for (int attempt = 1; attempt <= retries; ++attempt) {
    Engine.FlushInput();
    AttemptLine(type, attempt);
    co_await SendPart(header);
    int r = co_await ReceiveFrame(type, 60, true);
    // Anything other than an ACK counts as a nacked header: a refusal, a time-out, or a whole
    // frame arriving instead. The command then waits 10 ticks and tries again.
    if (r != rAck) {
      Add(StatusLine(33));
      co_await Ticks(10);
      continue;
    }
    co_await SendPart(rest);
    r = co_await ReceiveFrame(type, ReplyTimeout(type), false);
    if (r == type) {
      const int code = Reply.Status();
      LastReplyStatus = code;
      if (const int shown = RetriedStatus(code); shown >= 0) {
        Add(StatusLine(shown));
        co_await Ticks(10);
        continue;
      }
      // Status 1 is also success; in a get block reply it marks the last sub-block.
      if (code <= 1) {
        if (type == tOpenRead || type == tOpenWrite) {
          const uint32_t announced = Word(Reply.Data, 0, 0);
          if (announced == 0) {
            // No block length: nothing could be divided by it. The switch
            // has the file open; the caller closes it.
            Add(StatusLine(14));
            Add("?? Unsuccesfull open. Block length = 0000");
            OpenRefused = true;
            co_return 0;
          }
          // For example, an announced length of 100 with GetBlockSize 256 gives 300. The cap below
          // keeps the result inside the two bytes of U16.
          BlockLength = AdjustedBlockLength(announced, type == tOpenRead ? GetBlockSize : LoadBlockSize);
          BlockLength = std::min<uint32_t>(BlockLength, 0xFFFF);
        }
        // A reply shorter than two bytes leaves -1, which ReadFile rejects.
        if (type == tReadBlock) AnnouncedLength = Reply.Data.size() >= 2 ? Word(Reply.Data, 0, 0) : -1;
        co_return 1;
      }
      FailureTexts(type, code);
      // Only a failed close (code 14) is retried after its failure lines. Every other failure code
      // ends the command.
      if (type == tClose && code == 14) {
        Add(StatusLine(23));
        co_await Ticks(10);
        continue;
      }
      co_return 0;
    }
    if (r == tNegative) {
      Add(StatusLine(27));
      co_await Ticks(10);
    } else if (r == rBadChecksum || r == rBadLength) {
      Add(StatusLine(r == rBadChecksum ? 30 : 31, attempt));
      co_await Ticks(10);
      // After a damaged frame, a frame of type tNegative goes out through PadsLinkExit, with its
      // own retries, before the next attempt.
      co_await PadsLinkExit(tNegative, 0);
    } else {
      Add(StatusLine(29, attempt));
      co_await Ticks(10);
    }
  }
  // Every attempt has been used without success.
  co_return 0;
}

// The header and ACK retries work as in PadsCommand, but once the header is ACKed only one reply
// is read, whatever it turns out to be. A successful link reads the block sizes and sets state 3,
// and a successful exit sets state 0. A failed link or exit ends the session while leaving the
// window open.
TTask TPads::PadsLinkExit(uint8_t type, uint8_t extra) {
  const std::vector<uint8_t> frame = BuildFrame(type, 0, extra, {});
  const std::vector<uint8_t> header(frame.begin(), frame.begin() + 4), rest(frame.begin() + 4, frame.end());
  const int retries = std::clamp<int>(Settings.PadsRetries, 1, 5);
  bool ok = false;
  for (int attempt = 1; attempt <= retries; ++attempt) {
    Engine.FlushInput();
    if (type == tLink) Add(StatusLine(1, attempt));
    if (type == tExit) Add(StatusLine(2, attempt));
    co_await SendPart(header);
    int r = co_await ReceiveFrame(type, 60, true);
    if (r != rAck) {
      Add(StatusLine(33));
      co_await Ticks(10);
      continue;
    }
    co_await SendPart(rest);
    r = co_await ReceiveFrame(type, 150, false);
    ok = r == type && Reply.Status() <= 1;
    if (!ok) {
      if (r == rTimeout)
        Add(StatusLine(29, attempt));
      else if (r == rBadChecksum)
        Add(StatusLine(30, attempt));
      else if (r == rBadLength)
        Add(StatusLine(31, attempt));
      else if (r == tNegative && type != tNegative)
        Add(StatusLine(27));
      else if (r == type)
        Add("?? Unexpected error received " + ReplyCodeText(Reply.Status()));
    }
    break;
  }
  if (type == tLink && ok) {
    // The reply holds the version, the load size and the get size as little-endian words. When a
    // word is missing, the sizes default to 64.
    PadsVersion = Word(Reply.Data, 0, 0);
    LoadBlockSize = Word(Reply.Data, 2, 64);
    GetBlockSize = Word(Reply.Data, 4, 64);
    // A size of 0 would never move a byte.
    if (LoadBlockSize == 0) LoadBlockSize = 64;
    if (GetBlockSize == 0) GetBlockSize = 64;
    // The improved protocol is used only when the switch offers a load size above 64.
    ImprovedInForce = LoadBlockSize > 64;
    Add("Pads Version   : " + Zeros(PadsVersion, 5));
    Add("Blocksize Load : " + std::to_string(LoadBlockSize));
    Add("Blocksize Get  : " + std::to_string(GetBlockSize));
    Add(std::string("New Protocol   : ") + (ImprovedInForce ? "Yes" : "No"));
    Engine.PadsState = 3;
    if (Host.RefreshStatusBar) Host.RefreshStatusBar();
  } else if (type == tExit && ok) {
    Engine.PadsState = 0;
  } else if ((type == tLink || type == tExit) && !ok) {
    Engine.PadsState = 0;
    EndSession(false);
  }
  co_return ok ? 1 : 0;
}

// ------------------------------------------------------------ the window's flows

TTask TPads::LinkSequence() {
  // The session must have reached state 2; any other state closes the window straight away.
  if (Engine.PadsState != 2) {
    EndSession(true);
    co_return 0;
  }
  co_await Ticks(20);
  if (Waiting() >= 7) {
    // The switch answered the password with text: no PADS service.
    EndSession(true);
    co_return 0;
  }
  // LineSaved tells EndSession to hand the settings back.
  if (Host.LineSettings) {
    Host.LineSettings(true);
    LineSaved = true;
  }
  // Resetting the sizes keeps a previous session's values from applying if this link fails.
  PadsVersion = 0;
  LoadBlockSize = GetBlockSize = 64;
  ImprovedInForce = false;
  // An extra value of 2 asks the switch for the improved protocol.
  const int ok = co_await PadsLinkExit(tLink, Settings.ImprovedProtocol ? 2 : 0);
  if (ok) Add(StatusLine(0));
  co_return ok;
}

// The session ends and the window closes whatever the exit returned.
TTask TPads::ExitAndEnd() {
  const int ok = co_await PadsLinkExit(tExit, 0);
  EndSession(true);
  co_return ok;
}

// CommandRunning lets StopRunning count a stopped command. An exit returns early, so it adds no
// "Waiting for input" line. Other commands add that line only while the session is still active.
TTask TPads::RunLine(std::string line) {
  CommandRunning = true;
  LastSucceeded = false;
  const TPadsCommandLine c = ParseCommandLine(line);
  int ok = 0;
  switch (c.Kind) {
    case TPadsCommandLine::None:
      ok = 1;
      break;
    case TPadsCommandLine::Exit:
      ok = co_await PadsLinkExit(tExit, 0);
      LastSucceeded = ok != 0;
      ++FinishedCount;
      CommandRunning = false;
      EndSession(true);
      co_return ok;
    case TPadsCommandLine::Unknown:
    case TPadsCommandLine::Bad:
      Add(c.Error);
      break;
    case TPadsCommandLine::Read:
      ok = co_await ReadFile(c);
      break;
    case TPadsCommandLine::Write:
      ok = co_await WriteFile(c);
      break;
    case TPadsCommandLine::Deallocate:
      ok = co_await DeallocateFile(c);
      break;
  }
  LastSucceeded = ok != 0;
  if (Engine.PadsState == 3) Add(StatusLine(0));
  ++FinishedCount;
  CommandRunning = false;
  co_return ok;
}

TTask TPads::CloseSwitchFile() {
  const int ok = co_await PadsCommand(tClose, {}, 0, 0);
  co_return ok;
}

// The name is made of up to 17 reply bytes, starting from the second. If the user cancels, the
// result is 0 and the caller stops before anything is opened or deallocated.
TTask TPads::GetFdb(uint16_t device, uint16_t file) {
  if (!co_await PadsCommand(tGetFdb, Ids(device, file), 0, 6)) co_return 0;
  std::string name;
  for (size_t i = 1; i < Reply.Data.size() && i <= 17; ++i) name += static_cast<char>(Reply.Data[i]);
  const std::string ids = "File = " + Zeros(file, 5) + " Device id = " + Zeros(device, 5);
  Add(ids);
  Add("Physical file name = " + name);
  co_return Ask(ids + "\n\rPhysical file name = " + name + "\r\nConfirm Y/N", mb::Ok | mb::Cancel,
                TMsgDlgType::Confirmation)
      ? 1
      : 0;
}

namespace {
// Closes the stream when the unique_ptr lets go of it, and ignores null.
struct TFileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;
// Any name that stat cannot reach counts as not there, and symbolic links are followed.
bool Exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

// The process's file creation mask ("Umask:" of /proc/self/status; 022
// where that is not there). umask() itself would change it for a moment.
mode_t CreationMask() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        // strtoul skips the tab after "Umask:" and reads in octal, so "0022" gives 022.
        mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    std::fclose(f);
  }
  return mask;
}

// The file a read writes into: a new file of its own beside the target
// (NAME.part.XXXXXX, mode 0600; never one that was there), which takes the
// target's name only when the whole file arrived and is removed otherwise,
// also when the read is stopped in the middle.
class TPartFile {
 public:
  // mkostemp fills in the X characters in place, in the string's own buffer. On any failure File
  // stays null and Path stays empty, so the object tests false and its destructor removes nothing.
  explicit TPartFile(const std::string& target) : Target(target) {
    std::string name = target + ".part.XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return;
    File.reset(::fdopen(fd, "wb"));
    if (!File) {
      ::close(fd);
      ::unlink(name.c_str());
      return;
    }
    Path = std::move(name);
  }
  // Runs also when the coroutine frame holding it is destroyed. The temporary file is removed
  // unless Commit cleared Path.
  ~TPartFile() {
    File.reset();
    if (!Path.empty()) ::unlink(Path.c_str());
  }
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;
  std::FILE* Get() const { return File.get(); }
  explicit operator bool() const { return static_cast<bool>(File); }
  // Written out, given the mode a new file gets, renamed to the target.
  bool Commit() {
    if (!File) return false;
    bool ok = std::fflush(File.get()) == 0;
    ok = ok && ::fchmod(::fileno(File.get()), 0666 & ~CreationMask()) == 0;
    ok = std::fclose(File.release()) == 0 && ok;
    if (!ok) return false;
    if (std::rename(Path.c_str(), Target.c_str()) != 0) return false;
    Path.clear();
    return true;
  }

 private:
  std::string Target, Path;
  TFile File;
};
}  // namespace

// The flow is: ask before overwriting, create the temporary file, open on the switch, then for
// each block send a read block and collect its get blocks, then close on the switch and commit.
// The ids and name are stored first so the window shows them.
TTask TPads::ReadFile(TPadsCommandLine c) {
  DeviceId = std::to_string(c.Device);
  FileId = std::to_string(c.File);
  LocalName = c.Local;
  Changed();
  if (Exists(c.Local) &&
      !Ask(" File already exists !\r\n Do you wish to overwrite !", mb::Yes | mb::No, TMsgDlgType::Confirmation))
    co_return 0;
  // The data goes to a file beside the target, which takes its name only
  // when the whole file arrived: a failed read never leaves a short file
  // under the name, nor spoils the one that was there.
  TPartFile out(c.Local);
  if (!out) {
    Add("?? Error while opening file = " + c.Local);
    co_return 0;
  }
  if (!co_await PadsCommand(tOpenRead, Ids(c.Device, c.File), 0, 6)) {
    // A zero block length left the file open on the switch, so it is closed. After other open
    // failures nothing is closed.
    if (OpenRefused) co_await CloseSwitchFile();
    co_return 0;
  }
  BlockNumber = 0;
  std::vector<uint8_t> block;
  bool ok = true;
  for (;;) {
    // Blocks are numbered from 1, and sub-blocks from 0 within each block.
    ++BlockNumber;
    SubBlock = 0;
    if (!co_await PadsCommand(tReadBlock, U16(BlockLength), 0, 2)) {
      // A read block that fails with code 13 is the normal end of the file; any other failure
      // fails the read.
      ok = LastReplyStatus == 13;  // end of file
      break;
    }
    // The block holds exactly the length the read block reply announced:
    // a sub-block marked last too early or a stale reply to an earlier
    // get block would make another file.
    if (AnnouncedLength < 0 || static_cast<uint32_t>(AnnouncedLength) > BlockLength) {
      Add(StatusLine(14));
      ok = false;
      break;
    }
    const size_t announced = static_cast<size_t>(AnnouncedLength);
    block.clear();
    bool collected = true;
    // Get blocks go on until the announced bytes are collected, the reply status is 1, or the data
    // is empty. For example, 300 bytes arriving as 64, 64, 64, 64 and 44 take sub-blocks 0 to 4.
    while (block.size() < announced) {
      if (SubBlock > 255) {
        // The sub-block counter is one byte: it never wraps to 0.
        Add(StatusLine(14));
        collected = false;
        break;
      }
      if (!co_await PadsCommand(tGetBlock, {}, static_cast<uint8_t>(SubBlock), 0)) {
        collected = false;
        break;
      }
      if (block.size() + Reply.Data.size() > announced) {
        // More than the block: the reply is not taken.
        Add(StatusLine(14));
        collected = false;
        break;
      }
      block.insert(block.end(), Reply.Data.begin(), Reply.Data.end());
      ++SubBlock;
      if (Reply.Status() == 1 || Reply.Data.empty()) break;
    }
    if (collected && block.size() != announced) {
      Add(StatusLine(14));
      collected = false;
    }
    if (!collected) {
      ok = false;
      break;
    }
    // A block announced as 0 writes nothing, and the loop asks for the next block.
    if (!block.empty() && std::fwrite(block.data(), 1, block.size(), out.Get()) != block.size()) {
      Add("?? Error while writing file = " + c.Local);
      ok = false;
      break;
    }
  }
  // The switch file is closed after a failure too. A failed close also fails the read, and the
  // temporary file is then removed.
  const bool closed = co_await CloseSwitchFile();
  if (!ok || !closed) co_return 0;
  if (!out.Commit()) {
    Add("?? Error while writing file = " + c.Local);
    co_return 0;
  }
  co_return 1;
}

// The local file must exist and open. The user confirms the FDB, and open write sets BlockLength.
// Each block of up to BlockLength bytes is loaded in chunks and then written with its byte count,
// until a short read.
TTask TPads::WriteFile(TPadsCommandLine c) {
  DeviceId = std::to_string(c.Device);
  FileId = std::to_string(c.File);
  LocalName = c.Local;
  Changed();
  if (!Exists(c.Local)) {
    Add("?? File " + c.Local + " does not exist");
    co_return 0;
  }
  TFile in(std::fopen(c.Local.c_str(), "rb"));
  if (!in) {
    Add("?? Error while opening file = " + c.Local);
    co_return 0;
  }
  if (!co_await GetFdb(c.Device, c.File)) co_return 0;
  if (!co_await PadsCommand(tOpenWrite, Ids(c.Device, c.File), 0, 6)) {
    if (OpenRefused) co_await CloseSwitchFile();
    co_return 0;
  }
  BlockNumber = 0;
  std::vector<uint8_t> block;
  bool ok = true;
  for (;;) {
    block.resize(BlockLength);
    const size_t n = std::fread(block.data(), 1, block.size(), in.get());
    if (n < block.size() && std::ferror(in.get())) {
      Add("?? Error while reading file = " + c.Local);
      ok = false;
      break;
    }
    // Nothing was left to read: the file is empty, or it ended exactly on a block boundary. No
    // write block is sent for it.
    if (n == 0) break;
    block.resize(n);
    ++BlockNumber;
    SubBlock = 0;
    // For example, 300 bytes in 128-byte chunks are loaded as 128, 128 and 44.
    const size_t chunk = ImprovedInForce ? std::min<size_t>(LoadBlockSize, kMaxLoadChunk) : 64;
    for (size_t off = 0; off < n && ok; off += chunk) {
      const size_t len = std::min(chunk, n - off);
      std::vector<uint8_t> piece(block.begin() + static_cast<std::ptrdiff_t>(off),
                                 block.begin() + static_cast<std::ptrdiff_t>(off + len));
      uint8_t lengthByte, extra;
      if (ImprovedInForce) {
        // The length and extra bytes here hold only the length, for example 44 gives (44, 0) and
        // 128 gives (64, 1). No sub-block number is sent.
        std::tie(lengthByte, extra) = LoadLengthBytes(len);
      } else {
        // The sub-block number is one byte, so a block can have at most 256 chunks of 64 bytes,
        // which is 16384 bytes.
        if (SubBlock > 255) {
          Add(StatusLine(14));
          ok = false;
          break;
        }
        lengthByte = static_cast<uint8_t>(len);
        extra = static_cast<uint8_t>(SubBlock);
      }
      if (!co_await PadsCommand(tLoadBlock, std::move(piece), extra, lengthByte)) ok = false;
      ++SubBlock;
    }
    if (!ok) break;
    // n is this block's own byte count, which is less than BlockLength for the last block.
    if (!co_await PadsCommand(tWriteBlock, U16(n), 0, 2)) {
      ok = false;
      break;
    }
    if (n < BlockLength) break;  // a short read is the last block
  }
  const bool closed = co_await CloseSwitchFile();
  // The write succeeds only if every block went through and the close succeeded.
  co_return ok&& closed ? 1 : 0;
}

// Asks the user to confirm the FDB before deallocating. LocalName is left as it was.
TTask TPads::DeallocateFile(TPadsCommandLine c) {
  DeviceId = std::to_string(c.Device);
  FileId = std::to_string(c.File);
  Changed();
  if (!co_await GetFdb(c.Device, c.File)) co_return 0;
  const int ok = co_await PadsCommand(tDeallocate, Ids(c.Device, c.File), 0, 6);
  co_return ok;
}

}  // namespace quv
