#include "transfer/Transfers.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/FileIo.h"
#include "base/SysError.h"
#include "emulation/Terminal.h"
#include "engine/EventEngine.h"
#include "transfer/LogFiles.h"

namespace quv {

namespace {
constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t SUB = 26;  // Ctrl-Z

constexpr const char* kNoSendName = "No Send File Name specified\rCorrect in the Setup|Configure|Files";
constexpr const char* kNoReceiveName = "No Receive File Name specified\rCorrect in the Setup|Configure|Files";
constexpr const char* kNoSimulateName = "No Simulate File Name specified\rCorrect in the Setup|Configure|Files";
constexpr const char* kBothWays = "Snd and rcv can't take place at the same time. Close log file first (LOFF)";

uint64_t SizeOf(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

ssize_t ReadSome(int fd, uint8_t* buf, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void ClearBit(TEventEngine& e, uint8_t bit) { e.Activities &= static_cast<uint8_t>(~bit); }

// The system's text of an error code without its padding.
std::string ErrorText(uint32_t code) {
  std::string text = SystemErrorText(code);
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The name a path stands for once links, "." and ".." are resolved; for a
// name that does not exist yet, the resolved folder and the name. Empty
// when the folder does not exist or the name is a link that leads nowhere.
std::string Resolved(const std::string& path) {
  if (path.empty()) return {};
  if (std::string real = RealPath(path); !real.empty()) return real;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return {};  // there, yet not resolvable
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string real = RealPath(folder);
  if (real.empty() || name.empty()) return {};
  if (real.back() != '/') real += '/';
  return real + name;
}

std::string FolderOf(const std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  return slash == std::string::npos ? std::string() : resolved.substr(0, slash == 0 ? 1 : slash);
}
}  // namespace

TFileTransfers::TFileTransfers(TEventEngine& engine, TTerminal& terminal, TSettingsRec& settings,
                               TErrorReporter& reporter, TTransferFile& file, TBackgroundLog& bgl, TTransferHost host)
    : Engine(engine),
      Term(terminal),
      Settings(settings),
      Reporter(reporter),
      File(file),
      Bgl(bgl),
      Host(std::move(host)) {
  Buffer.reserve(kTransferBlock);
}

TFileTransfers::~TFileTransfers() {
  if (SimFd >= 0) ::close(SimFd);
  // A session that ends without Close (a tool, a test) still writes what
  // its receive holds; the file closes with its owner.
  if (Fd >= 0 && !Buffer.empty() && Engine.TransferDirection == 1) {
    uint32_t code = 0;
    WriteBlock(Fd, Buffer.data(), Buffer.size(), code);
  }
}

void TFileTransfers::Wire() {
  THooks& h = Engine.Hooks;
  h.TransferStep = [this] {
    for (int i = 0; i < std::max(1, Engine.CharsPerTick); ++i)
      if (!SendStep()) break;
  };
  h.SimulateStep = [this] { SimulateStep(); };
  h.PlaybackStep = [this] { PlaybackStep(); };
  h.TransferReceive = [this](uint8_t ch) { ReceiveByte(ch); };
  h.TransferReceiveBlock = [this](const uint8_t* data, size_t size) { return ReceiveBlock(data, size); };
  h.OnCancel.push_back([this] { CancelByEsc(); });
  Term.Transfer.OnStarted = [this](bool hostSends) { HostTransferStarted(hostSends); };
  Term.Transfer.Opener = [this](const std::string& path, bool hostSends, int rule, bool askAlways) {
    return HostOpen(path, hostSends, rule, askAlways);
  };
  Term.Transfer.MayStart = [this] {
    // One transfer at a time, and none while a replay runs (a replayed
    // capture must not open files or answer for the user).
    return !Engine.TransferActive && SimFd < 0 && !Playing;
  };
}

void TFileTransfers::Changed() {
  if (Host.Changed) Host.Changed();
}

void TFileTransfers::ShowGauge(int64_t max) {
  GaugeState.Shown = true;
  GaugeState.Max = std::max<int64_t>(max, 0);
  GaugeState.Progress = 0;
}

void TFileTransfers::HideGauge() { GaugeState = TGauge{}; }

void TFileTransfers::SetGaugeProgress(int64_t progress) {
  if (!GaugeState.Shown || progress == GaugeState.Progress) return;
  GaugeState.Progress = std::min(progress, GaugeState.Max);
  if (Host.Progress) Host.Progress();
}

bool TFileTransfers::Sending() const {
  return Engine.TransferActive && Engine.TransferDirection == 0 && Engine.TransferKind != 2 && Fd >= 0;
}

bool TFileTransfers::Receiving() const {
  return Engine.TransferActive && Engine.TransferDirection == 1 && Engine.TransferKind != 2 && Fd >= 0;
}

void TFileTransfers::CloseTransferFile() {
  if (HostFile) Term.Transfer.Close();
  File.TransferClose();
  Fd = -1;
  HostFile = false;
  Buffer.clear();
  Pos = 0;
  PairPartner = 0;
}

// ------------------------------------------------------------------ send

void TFileTransfers::Failed(std::string text) {
  // Only what the user started is told back; the host learns of its own
  // transfers from the line.
  if (!HostFile) Failure = std::move(text);
}

bool TFileTransfers::StartSend(const std::string& name, bool fromPopUp) {
  Failure.clear();
  if (Playing) {
    Reporter.Show(OptionErrorBox(fromPopUp ? "Playback is already active\rPlayback and Sending can't be active at the "
                                             "same time"
                                           : "Playback is already active\rPlayBack and sending can't be active at the "
                                             "same time"));
    return false;
  }
  if (name.empty()) {
    Reporter.Show(OptionErrorBox(kNoSendName));
    return false;
  }
  if (Engine.TransferActive) {
    Reporter.ReportError(rk::Plain, 0, kBothWays);
    return false;
  }
  File.TransferName = name;
  if (!File.TransferOpen(0)) return false;
  Engine.TransferKind = 0;
  return OpenedForSend(File.Descriptor(), File.TransferSize, false);
}

bool TFileTransfers::StartIncludeSend(const std::string& name) {
  if (!StartSend(name)) return false;
  // An include file is sent as an ASCII file; what comes back is shown.
  RxCtrlZEnd = false;
  RxTextOnly = true;
  return true;
}

bool TFileTransfers::OpenedForSend(int fd, uint64_t size, bool hostFile) {
  Fd = fd;
  HostFile = hostFile;
  Buffer.clear();
  Pos = 0;
  FilePos = 0;
  Transferred = 0;
  PairPartner = 0;
  Engine.TransferActive = true;
  Engine.TransferDirection = 0;
  // The key that started the send is not the keystroke a line end waits for.
  Engine.KeyPressed = false;
  ShowGauge(static_cast<int64_t>(size));
  Engine.Activities |= act::Transfer;
  Changed();
  return true;
}

bool TFileTransfers::ReadBlock() {
  SetGaugeProgress(static_cast<int64_t>(FilePos));
  Buffer.resize(kTransferBlock);
  const ssize_t n = ReadSome(Fd, Buffer.data(), Buffer.size());
  Pos = 0;
  if (n <= 0) {
    // A read error ends the send as the end of the file does, but it is
    // said so: on the screen, and to whoever waits for the send.
    if (n < 0) {
      const std::string text =
          "Error reading the transfer file " + File.TransferName + ": " + ErrorText(LastSystemError());
      Failed(text);
      if (Host.ShowLine) Host.ShowLine("[*** " + text + "]");
    }
    Buffer.clear();
    return false;
  }
  Buffer.resize(static_cast<size_t>(n));
  FilePos += static_cast<uint64_t>(n);
  return true;
}

void TFileTransfers::EndSend() {
  if (Settings.EOFCtrlZ) Engine.SendByte(SUB);
  ClearBit(Engine, act::Transfer);
  Engine.TransferActive = false;
  CloseTransferFile();
  Engine.PacingState = 2;
  HideGauge();
  Changed();
}

bool TFileTransfers::MaySend(uint8_t ch) {
  auto& t = Engine.Timers;
  if (t[tmr::Char] > 0 || t[tmr::Line] > 0 || t[tmr::Echo] > 0) {
    Engine.PacingState = 1;
    return false;
  }
  Engine.PacingState = 0;
  if (Settings.CharDelay == 1) {
    Engine.EchoChar = ch;
    t[tmr::Echo] = Settings.MaxEchoDelay;
  }
  if (ch == CR || ch == LF) {
    switch (Settings.LineDelay) {
      case 1:
        Engine.EchoChar = Settings.WaitChar;
        t[tmr::Echo] = Settings.MaxEchoDelay;
        Engine.PacingState = 1;
        break;
      case 2:
        t[tmr::Line] = Settings.WaitAfterLine;
        Engine.PacingState = 1;
        break;
      case 3:
        if (Engine.KeyPressed) {
          Engine.KeyPressed = false;
        } else {
          Engine.PacingState = 1;
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool TFileTransfers::SendStep() {
  if (!Sending()) {
    ClearBit(Engine, act::Transfer);
    if (GaugeState.Shown && SimFd < 0 && !Playing) {
      HideGauge();
      Changed();
    }
    return false;
  }
  if (Engine.Activities & act::PasteText) return false;  // the typed text goes first
  if (Pos >= Buffer.size() && !ReadBlock()) {
    EndSend();
    return false;
  }
  const uint8_t b = Buffer[Pos];
  // A Ctrl-Z marks the end of a text file unless it is to be sent.
  if (b == SUB && !Settings.EOFCtrlZ) {
    EndSend();
    return false;
  }
  // The second byte of a line-end pair, also when the pair is split across
  // two blocks: it goes with the first, without a wait of its own.
  if (PairPartner != 0) {
    const uint8_t partner = PairPartner;
    PairPartner = 0;
    if (b == partner) {
      if (Settings.EndOfLine == 2) Engine.SendByte(b);
      ++Pos;
      ++Transferred;
      return true;
    }
  }
  if (!MaySend(b)) return false;
  if (b == CR || b == LF) {
    SendLineEnd(Engine, Settings.EndOfLine, b);
    PairPartner = b == CR ? LF : CR;
  } else {
    Engine.SendByte(b);
  }
  ++Pos;
  ++Transferred;
  return true;
}

// --------------------------------------------------------------- receive

bool TFileTransfers::StartReceive(const std::string& name, bool binary) {
  Failure.clear();
  if (name.empty()) {
    Reporter.Show(OptionErrorBox(kNoReceiveName));
    return false;
  }
  if (Engine.TransferActive) {
    Reporter.ReportError(rk::Plain, 0, kBothWays);
    return false;
  }
  File.TransferName = name;
  if (!File.TransferOpen(1)) return false;
  Fd = File.Descriptor();
  HostFile = false;
  Buffer.clear();
  Transferred = 0;
  RxCtrlZEnd = !binary && Settings.CtrlZEnd;
  RxTextOnly = !binary && Settings.SuppressCtrlChar;
  Engine.TransferActive = true;
  Engine.TransferKind = 0;
  Engine.TransferDirection = 1;
  Engine.PacingState = 0;
  Changed();
  return true;
}

bool TFileTransfers::ReceiveTextActive() const { return RxTextOnly && Receiving(); }

bool TFileTransfers::FlushReceived() {
  if (Buffer.empty() || Fd < 0) return true;
  uint32_t code = 0;
  const TWriteResult r = WriteBlock(Fd, Buffer.data(), Buffer.size(), code);
  Buffer.clear();
  if (r == TWriteResult::Ok) return true;
  // What was written before stays in the file; the receive ends.
  Failed(r == TWriteResult::DiskFull ? "Disk FULL ! The receive into " + File.TransferName + " ended."
                                     : "Error writing the transfer file " + File.TransferName + ": " + ErrorText(code));
  ClearBit(Engine, act::Transfer);
  Engine.TransferActive = false;
  CloseTransferFile();
  Engine.PacingState = 2;
  if (r == TWriteResult::DiskFull)
    Reporter.ReportError(rk::DiskFull, 0, "");
  else
    Reporter.ReportError(rk::FileAccess, code, "Transfer File");
  Changed();
  return false;
}

void TFileTransfers::EndReceive() {
  if (!FlushReceived()) return;  // the failure ended it
  Engine.TransferActive = false;
  CloseTransferFile();
  Engine.PacingState = 2;
  Changed();
}

bool TFileTransfers::Store(uint8_t ch) {
  if (RxCtrlZEnd && ch == SUB) {
    EndReceive();
    return false;
  }
  Buffer.push_back(ch);
  ++Transferred;
  // Written when full, so the buffer never holds more than a block.
  if (Buffer.size() >= kTransferBlock) return FlushReceived();
  return true;
}

void TFileTransfers::ReceiveByte(uint8_t ch) {
  if (!Receiving()) {
    // A send's echo and the switch's answers are shown, never stored.
    Engine.TerminalInput(ch);
    return;
  }
  if (Engine.TelnetTakes(ch)) return;
  Term.TerminalByte(ch);
  if (!Receiving()) return;
  if (!RxTextOnly) Store(ch);
}

size_t TFileTransfers::ReceiveBlock(const uint8_t* data, size_t size) {
  if (!Receiving()) return Engine.TerminalInputUntilTransfer(data, size);
  // The terminal hands the displayed text to ReceiveText; a Ctrl-Z shown
  // there ends the receive, and the rest is for the receive path again.
  if (RxTextOnly) return Term.TerminalBlock(data, size);
  size_t end = size;
  if (RxCtrlZEnd) {
    const void* z = std::memchr(data, SUB, size);
    if (z) end = static_cast<size_t>(static_cast<const uint8_t*>(z) - data);
  }
  for (size_t i = 0; i < end && Receiving();) {
    const size_t k = std::min(kTransferBlock - Buffer.size(), end - i);
    Buffer.insert(Buffer.end(), data + i, data + i + k);
    Transferred += k;
    i += k;
    if (Buffer.size() >= kTransferBlock && !FlushReceived()) break;
  }
  // Everything up to the Ctrl-Z is shown as it would be byte by byte; what
  // follows it takes the road the receive path chooses after the end.
  const size_t shown = end < size ? end + 1 : size;
  for (size_t i = 0; i < shown;) i += std::max<size_t>(1, Term.TerminalBlock(data + i, shown - i));
  if (end < size && Receiving()) EndReceive();
  return shown;
}

void TFileTransfers::ReceiveText(uint8_t ch) {
  if (!ReceiveTextActive()) return;
  if (ch == SUB) {
    // A control character: never part of the text; it may end the receive.
    if (RxCtrlZEnd) EndReceive();
    return;
  }
  Store(ch);
}

// ----------------------------------------------------------- host transfers

bool TFileTransfers::IsOwnFile(const std::string& resolved) const {
  if (!Host.OwnFiles) return false;
  struct stat target {};
  const bool exists = ::stat(resolved.c_str(), &target) == 0;
  for (const std::string& own : Host.OwnFiles()) {
    if (own.empty()) continue;
    const std::string r = Resolved(own);
    // Names differ only in case on the systems the files come from.
    if (::strcasecmp((r.empty() ? own : r).c_str(), resolved.c_str()) == 0) return true;
    // A second name (a hard link) of the same file.
    struct stat st {};
    if (exists && ::stat(own.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
  }
  return false;
}

void TFileTransfers::RefuseHostFile(const std::string& why) {
  if (Host.ShowLine) Host.ShowLine("[*** Host transfer refused: " + why + "]");
}

std::string TFileTransfers::HostOpen(const std::string& path, bool hostSends, int existingRule, bool askAlways) {
  const size_t slash = path.rfind('/');
  const std::string shown = slash == std::string::npos ? path : path.substr(slash + 1);
  // A file the host asks for is found as the user's names are (a name that
  // differs only in case), so that the check below sees that file.
  const std::string real = Resolved(hostSends ? path : FindFileAnyCase(path));
  const std::string folder = RealPath(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  if (real.empty() || folder.empty() || FolderOf(real) != folder) {
    RefuseHostFile(shown + " is not in the program directory");
    return {};
  }
  if (IsOwnFile(real)) {
    RefuseHostFile(shown + " is a file of the program itself");
    return {};
  }
  struct stat st {};
  const bool exists = ::lstat(real.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return {};
  File.TransferName = real;
  if (!hostSends) {
    // Nothing leaves the folder before the user agreed; a missing file is
    // reported by the transfer file's own rule.
    if (exists &&
        Reporter.Show(ConfirmBox("The host asks for the file " + real + "\rDo you wish to send it?")) != mr::Ok)
      return {};
    return File.TransferOpen(0, true) ? File.TransferName : std::string();
  }
  // Type 1 asks as a receive the user started; type 0 follows the host's
  // rule: 1 overwrite (after the user agreed), 2 a new name, else ask (OK
  // gives a new name).
  THostFileChoice choice = askAlways ? THostFileChoice::AskToAppend : THostFileChoice::Ask;
  if (exists && !askAlways && existingRule == 1) {
    if (Reporter.Show(QuestionBox("File " + real + " already exist!\rThe host wants to overwrite it. Do you agree?")) !=
        mr::Yes)
      return {};
    choice = THostFileChoice::Overwrite;
  } else if (!askAlways && existingRule == 2) {
    choice = THostFileChoice::NewName;
  }
  return File.TransferOpen(1, true, choice) ? File.TransferName : std::string();
}

void TFileTransfers::HostTransferStarted(bool hostSends) {
  const int fd = Term.Transfer.Fd() >= 0 ? Term.Transfer.Fd() : File.Descriptor();
  if (fd < 0) return;
  if (!hostSends) {
    OpenedForSend(fd, SizeOf(fd), true);
    return;
  }
  Fd = fd;
  HostFile = true;
  Buffer.clear();
  Transferred = 0;
  // Type 1 (kind 0) keeps the text as displayed, type 0 every byte; the
  // host's Ctrl-Z ends both.
  RxTextOnly = Engine.TransferKind == 0;
  RxCtrlZEnd = true;
  Engine.PacingState = 0;
  Changed();
}

// ---------------------------------------------------------------- replays

bool TFileTransfers::StartSimulate(const std::string& name, bool /*fromPopUp*/) {
  Failure.clear();
  if (Playing) {
    Reporter.Show(OptionErrorBox("Replay is already active\rSimulate and Replay can't be active at the same time"));
    return false;
  }
  if (name.empty()) {
    Reporter.Show(OptionErrorBox(kNoSimulateName));
    return false;
  }
  if (SimFd >= 0) StopSimulate();
  const int fd = ::open(FindFileAnyCase(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Reporter.ReportError(rk::FileAccess, WinCodeFromErrno(errno), "Simulate File. Correct Filename in the Setup Menu.");
    return false;
  }
  SimFd = fd;
  SimName = name;
  ReplayPos = 0;
  ShowGauge(static_cast<int64_t>(SizeOf(fd)));
  Engine.Activities |= act::Simulate;
  Changed();
  return true;
}

void TFileTransfers::StopSimulate() {
  if (SimFd >= 0) ::close(SimFd);
  SimFd = -1;
  ClearBit(Engine, act::Simulate);
  if (!Sending()) HideGauge();
}

void TFileTransfers::SimulateStep() {
  if (SimFd < 0) {
    ClearBit(Engine, act::Simulate);
    return;
  }
  SetGaugeProgress(static_cast<int64_t>(ReplayPos));
  uint8_t buf[kReplayBlock];
  const ssize_t n = ReadSome(SimFd, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0) {
      const std::string text = "Error reading the simulate file " + SimName + ": " + ErrorText(LastSystemError());
      Failure = text;
      if (Host.ShowLine) Host.ShowLine("[*** " + text + "]");
    }
    StopSimulate();
    Changed();
    return;
  }
  ReplayPos += static_cast<uint64_t>(n);
  Engine.TerminalInputBlock(buf, static_cast<size_t>(n));
}

bool TFileTransfers::StartPlayback() {
  if (SimFd >= 0) {
    Reporter.Show(OptionErrorBox("Simulate is already active\rSimulate and Replay can't be active at the same time"));
    return false;
  }
  if (RefuseUnlessKestal(Term, Reporter)) return false;
  if (Playing) return true;
  // Written up to now, then read from its start.
  Bgl.BglClose();
  const int fd = Bgl.BglOpenForPlayback();
  if (fd < 0) return false;
  PlayFd = fd;
  Playing = true;
  ReplayPos = 0;
  ShowGauge(static_cast<int64_t>(SizeOf(fd)));
  Engine.Activities |= act::Playback;
  Changed();
  return true;
}

void TFileTransfers::StopPlayback(bool resume) {
  ClearBit(Engine, act::Playback);
  Playing = false;
  PlayFd = -1;
  Bgl.BglClose();
  // Capture goes on at the end of what was replayed (nothing happens when
  // background logging is off).
  if (resume) Bgl.BglResume();
  if (!Sending()) HideGauge();
}

void TFileTransfers::PlaybackStep() {
  if (!Playing || Bgl.BglMode() != 1) {
    if (Playing) StopPlayback(true);
    ClearBit(Engine, act::Playback);
    return;
  }
  SetGaugeProgress(static_cast<int64_t>(ReplayPos));
  uint8_t buf[kReplayBlock];
  const ssize_t n = ReadSome(PlayFd, buf, sizeof buf);
  if (n <= 0) {
    // The end of the log, or a read error: logging resumes either way.
    StopPlayback(true);
    Changed();
    return;
  }
  ReplayPos += static_cast<uint64_t>(n);
  Engine.TerminalInputBlock(buf, static_cast<size_t>(n));
}

// ----------------------------------------------------------------- cancel

void TFileTransfers::Cancel() {
  if (SimFd >= 0) StopSimulate();
  if (Playing) StopPlayback(true);
  if (Engine.TransferActive && Engine.TransferKind != 2) {
    ClearBit(Engine, act::Transfer);
    // What arrived stays in the file.
    if (Receiving()) FlushReceived();
    Engine.TransferActive = false;
    if (Fd >= 0) CloseTransferFile();
    Engine.PacingState = 2;
  }
  HideGauge();
  Changed();
}

void TFileTransfers::CancelByEsc() {
  bool any = false;
  if (SimFd >= 0) {
    StopSimulate();
    any = true;
  }
  if (Playing) {
    // Esc closes the background log; the next COL starts a new one.
    StopPlayback(false);
    any = true;
  }
  if (Sending()) {
    ClearBit(Engine, act::Transfer);
    Engine.TransferActive = false;
    CloseTransferFile();
    Engine.PacingState = 2;
    any = true;
  }
  if (!any) return;
  HideGauge();
  Changed();
}

void SendLineEnd(TEventEngine& engine, uint8_t endOfLine, uint8_t b) {
  switch (endOfLine) {
    case 0:
      engine.SendByte(CR);
      break;
    case 1:
      engine.SendByte(LF);
      break;
    case 3:
      engine.SendByte(CR);
      engine.SendByte(LF);
      break;
    case 4:
      engine.SendByte(LF);
      engine.SendByte(CR);
      break;
    default:
      engine.SendByte(b);
      break;
  }
}

}  // namespace quv
