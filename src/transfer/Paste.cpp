/*
 * Runs the paste send and paste receive steps that the engine's hooks call on each tick, and
 * writes pasted text to a file. A start stores the text, resets Pos and sets one activity bit.
 * SendStep and ReceiveStep move Pos through the text, and End clears the bits and the text when it
 * runs out or on Cancel. Send passes each byte through the pacing check and turns CR or LF into
 * the configured line end. Receive feeds up to one block per tick to the terminal hooks while
 * replies are kept quiet.
 */
#include "transfer/Paste.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/EventEngine.h"
#include "transfer/Transfers.h"

namespace quv {

namespace {

constexpr uint8_t kCR = 13, kLF = 10, kSUB = 26;

// The text as far as its first zero byte.
std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

TPaste::TPaste(TEventEngine& engine, TSettingsRec& settings, std::function<bool(uint8_t)> maySend)
    : Engine(engine), Settings(settings), MaySend(std::move(maySend)) {}

void TPaste::Wire() {
  Engine.Hooks.PasteSendStep = [this] { SendStep(); };
  Engine.Hooks.PasteReceiveStep = [this] { ReceiveStep(); };
  // Esc stops a paste as it stops a transfer.
  Engine.Hooks.OnCancel.push_back([this] {
    if (Running()) Cancel();
  });
}

// Either bit counts, so each start refuses while the other kind of paste runs.
bool TPaste::Running() const { return (Engine.Activities & (act::PasteSend | act::PasteReceive)) != 0; }

bool TPaste::StartSend(const std::string& text) {
  if (Running()) return false;
  Text = UpToZero(text);
  Pos = 0;
  PairPartner = 0;
  Engine.Activities |= act::PasteSend;
  if (Changed) Changed();
  return true;
}

bool TPaste::StartReceive(const std::string& text) {
  if (Running()) return false;
  Text = UpToZero(text);
  Pos = 0;
  Engine.Activities |= act::PasteReceive;
  if (Changed) Changed();
  return true;
}

void TPaste::End() {
  const bool was = Running();
  // Both steps test their bit first, so clearing the bits stops any further ticks.
  Engine.Activities &= static_cast<uint8_t>(~(act::PasteSend | act::PasteReceive));
  Text.clear();
  Text.shrink_to_fit();
  Pos = 0;
  PairPartner = 0;
  if (was && Changed) Changed();
}

void TPaste::Cancel() { End(); }

void TPaste::SendStep() {
  if (!(Engine.Activities & act::PasteSend)) return;
  const size_t before = Pos;
  SendBytes();
  if (Pos != before && Running() && Changed) Changed();
}

void TPaste::SendBytes() {
  // At least one byte goes each tick, even when CharsPerTick is zero or negative.
  for (int i = 0; i < std::max(1, Engine.CharsPerTick); ++i) {
    if (Pos >= Text.size()) {
      End();
      return;
    }
    const uint8_t b = static_cast<uint8_t>(Text[Pos]);
    // The second byte of a line-end pair goes with the first, also when the
    // pair was split between two ticks.
    if (PairPartner != 0) {
      const uint8_t partner = PairPartner;
      PairPartner = 0;
      // Only EndOfLine 2 sends bytes as they are, so only then does the partner go out too. With
      // other settings the first byte already produced the whole line end; with 3, CR LF sends CR
      // LF once and drops the LF.
      if (b == partner) {
        if (Settings.EndOfLine == 2) Engine.SendByte(b);
        ++Pos;
        continue;
      }
    }
    // Pos stays put, so the refused byte is tried again next tick.
    if (MaySend && !MaySend(b)) return;
    if (b == kCR || b == kLF) {
      SendLineEnd(Engine, Settings.EndOfLine, b);
      PairPartner = b == kCR ? kLF : kCR;
    } else if (b != kSUB || Settings.EOFCtrlZ) {
      Engine.SendByte(b);
    }
    ++Pos;
    // A sender that waits (an echo, a line's answer) goes on next tick.
    if (!(Engine.Activities & act::PasteSend)) return;
  }
}

void TPaste::ReceiveStep() {
  if (!(Engine.Activities & act::PasteReceive)) return;
  // An empty text gives n = 0 and ends on its first step.
  const size_t n = std::min(kPasteReceiveBlock, Text.size() - Pos);
  // After the telnet layer: a pasted 255 is text, not a command. Neither
  // the background log nor a receive file take it; it is no host data.
  const std::string chunk = Text.substr(Pos, n);
  const auto* data = reinterpret_cast<const uint8_t*>(chunk.data());
  Pos += n;
  struct TQuiet {
    const std::function<void(bool)>& Set;
    explicit TQuiet(const std::function<void(bool)>& set) : Set(set) {
      if (Set) Set(true);
    }
    ~TQuiet() {
      if (Set) Set(false);
    }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;
  } quiet(QuietReplies);
  for (size_t i = 0; i < n;) {
    // A missing hook or a zero return falls back to one byte, so the loop always advances.
    size_t used = Engine.Hooks.TerminalBlock ? Engine.Hooks.TerminalBlock(data + i, n - i) : 0;
    if (used == 0) {
      if (Engine.Hooks.TerminalByte) Engine.Hooks.TerminalByte(data[i]);
      used = 1;
    }
    i += used;
  }
  if (Pos >= Text.size())
    End();
  else if (Changed)
    Changed();
}

TPasteWrite WritePasteFile(const std::string& path, const std::string& text, bool append, int& errorCode) {
  errorCode = 0;
  const std::string body = UpToZero(text);
  // Append needs read access for pread of the last byte; otherwise the file is truncated. New
  // files get mode 0600.
  const int fd =
      ::open(path.c_str(), (append ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC), 0600);
  if (fd < 0) {
    errorCode = errno;
    return TPasteWrite::OpenFailed;
  }
  off_t at = append ? ::lseek(fd, 0, SEEK_END) : 0;
  if (append && at > 0) {
    // Over a final Ctrl-Z.
    char last = 0;
    // For "abc" plus a Ctrl-Z, at is 4 and byte 3 is the Ctrl-Z, so the file is cut to 3 and the
    // text follows "abc".
    if (::pread(fd, &last, 1, at - 1) == 1 && last == static_cast<char>(kSUB)) {
      --at;
      if (::ftruncate(fd, at) != 0) {
        errorCode = errno;
        ::close(fd);
        return TPasteWrite::WriteFailed;
      }
    }
  }
  // If the end-of-file seek failed, at is negative and writing starts at 0.
  if (append) ::lseek(fd, at < 0 ? 0 : at, SEEK_SET);
  size_t done = 0;
  while (done < body.size()) {
    const ssize_t w = ::write(fd, body.data() + done, body.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that stores nothing is reported as ENOSPC.
      errorCode = w < 0 ? errno : ENOSPC;
      ::close(fd);
      return TPasteWrite::WriteFailed;
    }
    done += static_cast<size_t>(w);
  }
  if (::close(fd) != 0) {
    errorCode = errno;
    return TPasteWrite::WriteFailed;
  }
  return TPasteWrite::Ok;
}

}  // namespace quv
