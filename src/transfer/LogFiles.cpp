/*
 * Writes the program's files: the log file, the background log, the debug capture and transfer
 * files. All of them get owner-only permissions when created, and every write goes through
 * WriteBlock, which finishes partial writes and sorts failures into a full disk or other I/O
 * errors. The log and the background log gather bytes in a buffer of kLogBufferSize and write it
 * when the next byte finds it full; after a failed write they close the file and report once. The
 * debug capture fills fixed arrays while its State is 2 and writes them as one block in
 * CaptureStop, and TTransferFile holds at most one file to send or receive, tracked by State.
 */
#include "transfer/LogFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileIo.h"
#include "base/SysError.h"

namespace quv {

namespace {

constexpr uint8_t kCtrlZ = 26;

// The mode only applies when open creates the file; an existing file keeps its own.
int OpenOwnerOnly(const std::string& name, int flags) {
  return ::open(name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(kOwnerOnlyMode));
}

// A file created anew keeps no one else's read permission from before.
// extraFlags: O_NOFOLLOW for the files a host names.
int CreateAnew(const std::string& name, int extraFlags = 0) {
  const int fd = OpenOwnerOnly(name, O_WRONLY | O_CREAT | O_TRUNC | extraFlags);
  if (fd >= 0) {
    struct stat st {};
    // O_TRUNC keeps an existing file's mode, so fchmod resets it; only regular files are changed,
    // and a device or pipe is left as it is.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, static_cast<mode_t>(kOwnerOnlyMode));
  }
  return fd;
}

// Opens an existing file for appending: writing starts over a final Ctrl-Z.
int OpenForAppend(const std::string& name, int extraFlags = 0) {
  // O_RDWR rather than O_APPEND: the position is set explicitly below, and pread needs read
  // access.
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | extraFlags);
  if (fd < 0) return fd;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    uint8_t last = 0;
    // A final Ctrl-Z is read and the position moved back onto it, so the next write covers it;
    // otherwise writing starts at the end.
    if (::pread(fd, &last, 1, size - 1) == 1 && last == kCtrlZ) ::lseek(fd, size - 1, SEEK_SET);
  }
  return fd;
}

std::string LocalStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // Gives "[HH:MM:SS.mmm] " in local time, with a trailing blank: 9:05:03 and 42 ms give
  // "[09:05:03.042] ".
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d.%03d] ", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

}  // namespace

TWriteResult WriteBlock(int fd, const uint8_t* data, size_t size, uint32_t& code) {
  code = 0;
  while (size > 0) {
    // write may take fewer bytes than asked for; the loop continues from where it stopped, and an
    // interrupted call is retried.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No space, exceeded quota and too large a file all count as DiskFull and leave code at 0;
      // other errors return the system code.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return TWriteResult::DiskFull;
      code = LastSystemError();
      return TWriteResult::IoError;
    }
    // A write of zero bytes would loop forever, so it also counts as a full disk.
    if (n == 0) return TWriteResult::DiskFull;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return TWriteResult::Ok;
}

// --------------------------------------------------------------- log file

TLogFile::~TLogFile() {
  // The program ends without a box: what the buffer holds is still written.
  if (Fd >= 0) {
    // The result is ignored: nothing is reported from the destructor.
    uint32_t code = 0;
    WriteBlock(Fd, Buffer.data(), Buffer.size(), code);
    ::close(Fd);
  }
}

bool TLogFile::LogOpenFile(const std::string& name) {
  if (Fd >= 0) LogCloseFile();
  // The buffer and the line-start flag reset even when the open then fails.
  Buffer.clear();
  AtLineStart = true;
  if (name.empty()) return false;
  int fd = -1;
  if (!FileExists(name)) {
    fd = CreateAnew(name);
    if (fd < 0) {
      Reporter.ReportError(rk::Plain, 0, " Error opening log file -> " + name);
      return false;
    }
  } else {
    // For an existing file the reporter's answer decides: Ignore overwrites it, Ok appends to it,
    // and any other answer leaves no log open.
    const int answer = Reporter.ReportError(rk::AppendExisting, 0, name);
    if (answer == mr::Ignore) {
      fd = CreateAnew(name);
      if (fd < 0) {
        Reporter.ReportError(rk::Plain, 0, " Error opening log file -> " + name);
        return false;
      }
    } else if (answer == mr::Ok) {
      fd = OpenForAppend(name);
      if (fd < 0) {
        Reporter.ReportError(rk::Plain, 0, "Error opening Log File " + name);
        return false;
      }
    } else {
      return false;
    }
  }
  Fd = fd;
  Name = name;
  Buffer.reserve(kLogBufferSize);
  return true;
}

bool TLogFile::LogWrite() {
  uint32_t code = 0;
  const TWriteResult r = WriteBlock(Fd, Buffer.data(), Buffer.size(), code);
  // The buffer is emptied whether or not the write worked, so a failed block is dropped.
  Buffer.clear();
  if (r == TWriteResult::Ok) return true;
  ::close(Fd);
  Fd = -1;
  if (r == TWriteResult::IoError)
    Reporter.ReportError(rk::FileAccess, code, "Logfile used");
  else
    Reporter.ReportError(rk::DiskFull, 0, "");
  return false;
}

// Tells the host through OnChanged that the log closed after a failed write.
void TLogFile::Closed() {
  if (OnChanged) OnChanged();
}

void TLogFile::LogCloseFile() {
  if (Fd < 0) return;
  // If the final flush fails, LogWrite has already closed the file and reported; only the
  // OnChanged notice remains, and a normal close does not send it.
  if (!Buffer.empty() && !LogWrite()) {
    Closed();
    return;
  }
  ::close(Fd);
  Fd = -1;
  Buffer.clear();
}

void TLogFile::Store(uint8_t ch) {
  // The buffer is written when the byte after a full one arrives.
  if (Buffer.size() >= kLogBufferSize && !LogWrite()) {
    Closed();
    return;
  }
  Buffer.push_back(ch);
}

void TLogFile::LogPut(const uint8_t* data, size_t size) {
  if (!TimeStamps) {
    // Runs of shown text go in blocks; the buffer is written when the byte
    // after a full one arrives, as byte by byte.
    while (size > 0 && Fd >= 0) {
      if (Buffer.size() >= kLogBufferSize && !LogWrite()) {
        Closed();
        return;
      }
      // Each pass copies as much as the buffer has room for; the full buffer is written only at
      // the top of the next pass. For example, if kLogBufferSize were 100 with 90 held, 25 bytes
      // would go in as 10, then after a write as the remaining 15.
      const size_t k = std::min(size, kLogBufferSize - Buffer.size());
      Buffer.insert(Buffer.end(), data, data + k);
      data += k;
      size -= k;
    }
    // AtLineStart follows the last byte even while stamps are off, so turning TimeStamps on in
    // mid-line does not stamp the rest of that line.
    if (Fd >= 0 && !Buffer.empty()) AtLineStart = Buffer.back() == '\n';
    return;
  }
  for (size_t i = 0; i < size && Fd >= 0; ++i) {
    const uint8_t ch = data[i];
    // A stamp goes in when the first byte of a line arrives, not when the LF does, so it carries
    // the time of that first byte.
    if (TimeStamps && AtLineStart) {
      const std::string stamp = StampText ? StampText() : LocalStamp();
      for (char c : stamp) {
        Store(static_cast<uint8_t>(c));
        // A failed write inside Store closes the file, so the rest of the stamp and of the data is
        // dropped.
        if (Fd < 0) return;
      }
    }
    AtLineStart = ch == '\n';
    Store(ch);
  }
}

// ---------------------------------------------------------- background log

TBackgroundLog::~TBackgroundLog() {
  if (Fd >= 0) {
    if (Mode == 2) {
      uint32_t code = 0;
      WriteBlock(Fd, Buffer.data(), Buffer.size(), code);
    }
    ::close(Fd);
  }
}

void TBackgroundLog::Open(bool append) {
  // With background logging off nothing is opened or closed; only the buffer is emptied.
  if (!Settings.BackgroundLogging) {
    Buffer.clear();
    return;
  }
  Active = false;
  if (Fd >= 0) BglClose();
  Buffer.clear();
  int fd = -1;
  // Resuming appends to the existing file; if that open fails, for example because the file does
  // not exist, a new one is created.
  if (append) fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) fd = CreateAnew(Path);
  if (fd < 0) {
    Mode = 0;
    Reporter.ReportError(rk::FileOpen, 0, kBackgroundLogTitle);
    return;
  }
  Fd = fd;
  // Mode 2 means writing, 1 playback and 0 closed; Active gates BglPut.
  Mode = 2;
  Active = true;
  Buffer.reserve(kLogBufferSize);
}

void TBackgroundLog::BglStart() { Open(false); }
void TBackgroundLog::BglResume() { Open(true); }

bool TBackgroundLog::Flush() {
  uint32_t code = 0;
  const TWriteResult r = WriteBlock(Fd, Buffer.data(), Buffer.size(), code);
  Buffer.clear();
  if (r == TWriteResult::Ok) return true;
  // One message; the file closes without a second attempt.
  ::close(Fd);
  Fd = -1;
  Mode = 0;
  Active = false;
  if (r == TWriteResult::DiskFull)
    Reporter.ReportError(rk::DiskFull, 0, "");
  else
    Reporter.ReportError(rk::FileAccess, code, kBackgroundLogTitle);
  return false;
}

void TBackgroundLog::BglPut(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Checked for each byte because a failed Flush clears Active and closes the file in the middle
    // of the call.
    if (!Active || Fd < 0) return;
    if (Buffer.size() >= kLogBufferSize && !Flush()) return;  // this byte is dropped
    Buffer.push_back(data[i]);
  }
}

int TBackgroundLog::BglOpenForPlayback() {
  // A log being written is flushed and closed first, so playback reads everything written so far.
  if (Fd >= 0) BglClose();
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Mode = 0;
    Reporter.ReportError(rk::FileOpen, 0, kBackgroundLogTitle);
    return -1;
  }
  Fd = fd;
  Mode = 1;
  // The descriptor stays owned by this object: BglClose or the destructor closes it.
  return fd;
}

void TBackgroundLog::BglClose() {
  Active = false;
  if (Fd >= 0) {
    // Only a log being written has a buffer to flush; if that fails, Flush has already closed the
    // file and reported.
    if (Mode == 2 && !Buffer.empty() && !Flush()) {
      Mode = 0;
      return;
    }
    ::close(Fd);
    Fd = -1;
  }
  Buffer.clear();
  Mode = 0;
}

// ------------------------------------------------------------ debug capture

bool TDebugCapture::CaptureStart() {
  // State 0 is idle, 2 capturing and 3 writing the result; a start while a capture runs is
  // refused.
  if (State != 0) return false;
  Data.assign(kCaptureCapacity, 0);
  Sent.assign(kCaptureSentBytes, 0);
  // Each tick array holds kCaptureTicksBytes / 4 values of four bytes; byte k's tick goes to the
  // first array below kCaptureTicksFirst and to the second from there on.
  Ticks1.assign(kCaptureTicksBytes / 4, 0);
  Ticks2.assign(kCaptureTicksBytes / 4, 0);
  Count = 0;
  State = 2;
  return true;
}

void TDebugCapture::CaptureByte(uint8_t ch, bool sent, uint32_t tick) {
  // Bytes past kCaptureCapacity are not recorded.
  if (State != 2 || Count >= kCaptureCapacity) return;
  const size_t k = Count;
  Data[k] = ch;
  // Sent bytes are flagged in a bitmap, bit k % 8 of byte k / 8: byte 10 sets bit 2 of Sent[1].
  if (sent) Sent[k / 8] = static_cast<uint8_t>(Sent[k / 8] | (1u << (k % 8)));
  if (k < kCaptureTicksFirst)
    Ticks1[k] = tick;
  else
    Ticks2[k - kCaptureTicksFirst] = tick;
  ++Count;
}

uint32_t TDebugCapture::CaptureStop(const std::string& path) {
  if (State != 2) return 0;
  State = 3;
  std::vector<uint8_t> out;
  out.reserve(2 + Count + kCaptureSentBytes + 2 * kCaptureTicksBytes);
  // The file starts with Count as two bytes, low byte first, so 300 is written as 0x2C, 0x01. The
  // Count captured bytes follow, then the whole Sent bitmap, then every tick of both arrays as
  // four bytes, low byte first, used or not.
  out.push_back(static_cast<uint8_t>(Count & 0xFF));
  out.push_back(static_cast<uint8_t>(Count >> 8));
  out.insert(out.end(), Data.begin(), Data.begin() + Count);
  out.insert(out.end(), Sent.begin(), Sent.end());
  for (const std::vector<uint32_t>* ticks : {&Ticks1, &Ticks2})
    for (uint32_t t : *ticks)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(t >> (8 * b)));
  uint32_t code = 0;
  const int fd = CreateAnew(path);
  if (fd < 0) {
    code = LastSystemError();
  } else {
    const TWriteResult r = WriteBlock(fd, out.data(), out.size(), code);
    // A full disk maps to winerr::DiskFull because WriteBlock leaves code at 0 for it; a failed
    // close is reported only if nothing failed before it.
    if (r == TWriteResult::DiskFull) code = winerr::DiskFull;
    if (::close(fd) != 0 && code == 0) code = LastSystemError();
  }
  // The buffers are freed whether or not writing worked, and State returns to 0 so that a new
  // capture can start; the return is 0 on success, otherwise the error code.
  Data.clear();
  Sent.clear();
  Ticks1.clear();
  Ticks2.clear();
  Data.shrink_to_fit();
  Sent.shrink_to_fit();
  Ticks1.shrink_to_fit();
  Ticks2.shrink_to_fit();
  State = 0;
  return code;
}

// ---------------------------------------------------------- transfer file

TTransferFile::~TTransferFile() {
  if (Fd >= 0) ::close(Fd);
}

bool TTransferFile::CreateForWriting(const std::string& name, bool truncate) {
  // A file the host names is never reached through a link.
  const int extra = HostNamed ? O_NOFOLLOW : 0;
  const int fd = truncate ? CreateAnew(name, extra) : OpenForAppend(name, extra);
  if (fd < 0) {
    Reporter.ReportError(rk::FileOpen, 0, name);
    return false;
  }
  Fd = fd;
  // State 2 marks a file open for writing, 1 a file open for sending and 0 none.
  State = 2;
  return true;
}

bool TTransferFile::TransferOpen(int mode, bool hostStarted, THostFileChoice hostChoice) {
  // Only one transfer at a time: while a file is open, any second open is refused.
  if (State != 0) {
    Reporter.ReportError(rk::Plain, 0, "Snd and rcv can't take place at the same time. Close log file first (LOFF)");
    return false;
  }
  if (TransferName.empty()) return false;
  HostNamed = hostStarted;
  if (mode == 0) {
    const std::string name = FindFileAnyCase(TransferName);
    // Mode 0 sends an existing file; a host-started send does not follow a symbolic link.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (hostStarted ? O_NOFOLLOW : 0));
    if (fd < 0) {
      Reporter.ReportError(rk::Plain, 0, " File " + TransferName + " not found.");
      return false;
    }
    Fd = fd;
    State = 1;
  } else if (!FileExists(TransferName)) {
    if (!CreateForWriting(TransferName, true)) return false;
  } else if (hostStarted && hostChoice == THostFileChoice::Overwrite) {
    if (!CreateForWriting(TransferName, true)) return false;
  } else if (hostStarted && hostChoice == THostFileChoice::NewName) {
    if (!NewTransferName()) return false;
  } else {
    const int answer = Reporter.ReportError(rk::AppendExisting, 0, TransferName);
    if (answer == mr::Ignore) {
      if (!CreateForWriting(TransferName, true)) return false;
    } else if (answer == mr::Ok) {
      // Ok appends, except that a host-started transfer whose choice is not AskToAppend takes a
      // new name instead.
      const bool newName = hostStarted && hostChoice != THostFileChoice::AskToAppend;
      if (newName ? !NewTransferName() : !CreateForWriting(TransferName, false)) return false;
    } else {
      return false;
    }
  }
  TransferCount = 0;
  struct stat st {};
  // TransferSize is the file's size right after opening: the whole file for a send, the existing
  // length when appending, 0 after truncating.
  TransferSize = ::fstat(Fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

bool TTransferFile::NewTransferName() {
  if (TransferName.empty()) return false;
  std::string name = TransferName;
  // The last character of the name is replaced by 0 to 9 in turn, and the first name not in use is
  // created: for DATA.TXT with DATA.TX0 present, DATA.TX1 is created and becomes TransferName.
  // When all ten names exist, the transfer is refused.
  for (char d = '0'; d <= '9'; ++d) {
    name.back() = d;
    if (FileExists(name)) continue;
    if (!CreateForWriting(name, true)) return false;
    TransferName = name;
    return true;
  }
  Reporter.ReportError(rk::Plain, 0, " Can't rename transfer file. Too many files with the same name.");
  return false;
}

void TTransferFile::TransferClose() {
  if (Fd >= 0) ::close(Fd);
  // Fd and State reset so that a new transfer can open.
  Fd = -1;
  State = 0;
}

}  // namespace quv
