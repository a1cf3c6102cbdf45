// The records a session keeps on disk: the user's log file (the text as
// shown), the background log "QUVWIN.BGL" (every received byte, raw), the
// debug capture "debu_quv.log" (sent and received bytes with their times),
// and the transfer file of the send and receive commands, whose opening and
// naming rules sit here because the log and the transfers exclude each
// other.
//
// Plain C++ over POSIX files. Boxes go through the error reporter; what the
// window shows afterwards (status bar, log button) is asked of OnChanged.
// Files that hold what the user typed (the log, the debug capture, a new
// background log) are created readable by their owner only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "settings/SettingsRec.h"

namespace quv {

inline constexpr size_t kLogBufferSize = 2048;
inline constexpr const char* kBackgroundLogName = "QUVWIN.BGL";
inline constexpr const char* kBackgroundLogTitle = "Back ground logging file ( QUVWIN.BGL )";
inline constexpr const char* kDebugLogName = "debu_quv.log";
inline constexpr const char* kDefaultLogName = "QUVWIN.LOG";

// What a failed block write means: written, an I/O error, or a full disk
// (a short write, ENOSPC, a quota).
enum class TWriteResult { Ok, IoError, DiskFull };
// Writes all of size bytes; the error code of an I/O error in code.
TWriteResult WriteBlock(int fd, const uint8_t* data, size_t size, uint32_t& code);

// What a transfer the host started does with an existing file: ask (OK then
// gives a new name), overwrite it, take a new name at once, or ask as for a
// receive the user started (OK appends; the host's type 1).
enum class THostFileChoice { Ask, Overwrite, NewName, AskToAppend };

// --------------------------------------------------------------- log file

class TLogFile {
 public:
  TLogFile(TErrorReporter& reporter, std::function<void()> onChanged)
      : Reporter(reporter), OnChanged(std::move(onChanged)) {}
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // "[HH:MM:SS.mmm] " (local time) before each line written.
  bool TimeStamps = false;
  // The stamp text; empty: the clock's local time.
  std::function<std::string()> StampText;

  bool LogOpen() const { return Fd >= 0; }
  const std::string& FileName() const { return Name; }
  // Opens the log (asking about an existing file); true when it is open.
  bool LogOpenFile(const std::string& name);
  // Writes what the buffer holds and closes.
  void LogCloseFile();
  // Shown bytes. A failing write switches logging off with one message.
  void LogPut(const uint8_t* data, size_t size);
  void LogPut(uint8_t ch) { LogPut(&ch, 1); }
  // Bytes waiting in the buffer (LogIndex - 1).
  size_t Buffered() const { return Buffer.size(); }

 private:
  bool LogWrite();
  void Closed();
  void Store(uint8_t ch);

  TErrorReporter& Reporter;
  std::function<void()> OnChanged;
  std::string Name;
  int Fd = -1;
  std::vector<uint8_t> Buffer;
  bool AtLineStart = true;
};

// ---------------------------------------------------------- background log

class TBackgroundLog {
 public:
  TBackgroundLog(TErrorReporter& reporter, const TSettingsRec& settings) : Reporter(reporter), Settings(settings) {}
  ~TBackgroundLog();
  TBackgroundLog(const TBackgroundLog&) = delete;
  TBackgroundLog& operator=(const TBackgroundLog&) = delete;

  // The file's full name (the program directory + "QUVWIN.BGL").
  std::string Path;

  // 0 closed, 1 open for reading by playback, 2 open for writing.
  int BglMode() const { return Mode; }
  bool BglActive() const { return Active; }
  // Restart: a new, empty file (COL, ":COL", ":RTB").
  void BglStart();
  // Reopen for appending (after Cancel and after playback).
  void BglResume();
  // Open for reading; the file descriptor, or -1 (reported).
  int BglOpenForPlayback();
  void BglClose();
  // Received bytes, raw.
  void BglPut(const uint8_t* data, size_t size);
  // Bytes waiting in the buffer (BglIndex - 1).
  size_t Buffered() const { return Buffer.size(); }

 private:
  void Open(bool append);
  bool Flush();

  TErrorReporter& Reporter;
  const TSettingsRec& Settings;
  int Fd = -1;
  int Mode = 0;
  bool Active = false;
  std::vector<uint8_t> Buffer;
};

// ------------------------------------------------------------ debug capture

inline constexpr uint16_t kCaptureCapacity = 32740;
inline constexpr size_t kCaptureSentBytes = 16384;
inline constexpr size_t kCaptureTicksBytes = 65504;
inline constexpr size_t kCaptureTicksFirst = 16375;  // bytes 0..16374 use the first array

class TDebugCapture {
 public:
  // 0 off, 2 capturing, 3 writing.
  int CaptureState() const { return State; }
  bool Capturing() const { return State == 2; }
  uint16_t CaptureCount() const { return Count; }
  // False when capture was already on.
  bool CaptureStart();
  void CaptureByte(uint8_t ch, bool sent, uint32_t tick);
  // Writes the debug log to path (owner-only); 0 or an error code. Does
  // nothing (0) unless capturing.
  uint32_t CaptureStop(const std::string& path);

 private:
  int State = 0;
  uint16_t Count = 0;
  std::vector<uint8_t> Data, Sent;
  std::vector<uint32_t> Ticks1, Ticks2;
};

// ---------------------------------------------------------- transfer file

class TTransferFile {
 public:
  explicit TTransferFile(TErrorReporter& reporter) : Reporter(reporter) {}
  ~TTransferFile();
  TTransferFile(const TTransferFile&) = delete;
  TTransferFile& operator=(const TTransferFile&) = delete;

  std::string TransferName;
  // 0 none, 1 open for reading, 2 open for writing.
  int TransferState() const { return State; }
  int Descriptor() const { return Fd; }
  uint64_t TransferCount = 0;
  uint64_t TransferSize = 0;

  // Mode 0 send, 1 receive. A receive the host started gives its choice
  // for an existing file; the file of a transfer the host started is never
  // opened through a symbolic link.
  bool TransferOpen(int mode, bool hostStarted = false, THostFileChoice hostChoice = THostFileChoice::Ask);
  void TransferClose();
  // The name with its last character made "0".."9" until one is free; that
  // file is created and opened for writing.
  bool NewTransferName();

 private:
  bool CreateForWriting(const std::string& name, bool truncate);

  TErrorReporter& Reporter;
  int Fd = -1;
  int State = 0;
  bool HostNamed = false;
};

}  // namespace quv
