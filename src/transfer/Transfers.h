// File transfers over the terminal's line and replays through it: the ASCII
// send with its pacing rules, the receive of a file (binary, ASCII ended by
// Ctrl-Z, or the text as displayed), simulate (a file shown as if received)
// and playback of the background log, the Cancel of all of them, and the
// transfers the host starts (CSI > ... s / r).
//
// The send and the replays run on the engine's tick (activity bits Transfer,
// Simulate, Playback); the receive runs on the receive path, byte by byte
// or in bulk when nothing else watches single bytes. What the window shows
// (menus enabled, the status bar gauge) is asked of TTransferHost.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/ErrorReport.h"
#include "settings/SettingsRec.h"

namespace quv {

class TEventEngine;
class TTerminal;
class TTransferFile;
class TBackgroundLog;

// The block size of the transfer file's buffer, both ways.
inline constexpr size_t kTransferBlock = 2066;
// Bytes a replay feeds to the terminal per tick.
inline constexpr size_t kReplayBlock = 256;

struct TTransferHost {
  // A transfer, simulate or playback started or ended: the transfer
  // commands are disabled or enabled again, the gauge shown or hidden.
  std::function<void()> Changed;
  // The gauge moved (the status bar shows it).
  std::function<void()> Progress;
  // The program's own files (settings files, the recent-file list, the
  // screen background files, the logs, the dial list, the keyboard map and
  // command files): a transfer the host starts never reads or writes them.
  std::function<std::vector<std::string>()> OwnFiles;
  // A "[*** ...]" line on the screen.
  std::function<void(const std::string&)> ShowLine;
};

// What a gauge shows.
struct TGauge {
  bool Shown = false;
  int64_t Max = 0;
  int64_t Progress = 0;
};

// A line end (CR or LF, in b) sent as the setting EndOfLine says: 0 CR,
// 1 LF, 3 CR LF, 4 LF CR, else as it is. The paced send and Paste Send.
void SendLineEnd(TEventEngine& engine, uint8_t endOfLine, uint8_t b);

class TFileTransfers {
 public:
  TFileTransfers(TEventEngine& engine, TTerminal& terminal, TSettingsRec& settings, TErrorReporter& reporter,
                 TTransferFile& file, TBackgroundLog& bgl, TTransferHost host);
  ~TFileTransfers();
  TFileTransfers(const TFileTransfers&) = delete;
  TFileTransfers& operator=(const TFileTransfers&) = delete;

  // Plugs the steps into the engine's hooks and the terminal.
  void Wire();

  // --- send ---
  // Sends the file with the pacing settings; false when refused or the
  // file cannot be opened (reported). fromPopUp: the pop-up's wording.
  bool StartSend(const std::string& name, bool fromPopUp = false);
  // An include file (BAT, INC): sent like a file.
  bool StartIncludeSend(const std::string& name);
  // One step of the Transfer activity; false ends this tick's loop.
  bool SendStep();
  // The pacing check (also for the paste send).
  bool MaySend(uint8_t ch);

  // --- receive ---
  // binary: every byte as it came; else the ASCII options of the settings
  // (Ctrl-Z ends, the text as displayed).
  bool StartReceive(const std::string& name, bool binary);
  void ReceiveByte(uint8_t ch);
  // Returns the bytes taken: fewer than size when the receive ended inside.
  size_t ReceiveBlock(const uint8_t* data, size_t size);
  bool ReceiveTextActive() const;
  void ReceiveText(uint8_t ch);
  bool Receiving() const;
  bool Sending() const;
  uint64_t Count() const { return Transferred; }

  // --- replays ---
  bool StartSimulate(const std::string& name, bool fromPopUp = false);
  void SimulateStep();
  bool StartPlayback();
  void PlaybackStep();
  bool SimulateActive() const { return SimFd >= 0; }
  bool PlaybackActive() const { return Playing; }

  // The Cancel command: transfer (not PADS), simulate, playback, paste.
  void Cancel();
  // Esc: the send and the replays end; a receive goes on (keys stay live
  // during a receive).
  void CancelByEsc();

  // The file of a host's request (CSI > ... s / r) in the program
  // directory: path is the folder and the last part of the host's name. A
  // name that resolves (links, case) to one of the program's own files or
  // out of the folder is refused with a line on the screen; otherwise the
  // transfer file is opened by its rules (TTransferFile::TransferOpen, a
  // new name by NewTransferName). The full name opened, or empty (the host
  // is answered N).
  std::string HostOpen(const std::string& path, bool hostSends, int existingRule, bool askAlways);
  // The host asked to send (it receives) or to receive a file and the
  // terminal answered Y; the transfer file is open.
  void HostTransferStarted(bool hostSends);

  // Why the last send, receive or simulate the user started ended by a
  // failure (a full disk, a write or read error), as a text; empty while
  // one runs, when it ended well or was cancelled. Cleared when the next
  // one starts.
  const std::string& LastFailure() const { return Failure; }

  const TGauge& Gauge() const { return GaugeState; }
  bool RxCtrlZEnd = false;
  bool RxTextOnly = false;

 private:
  bool OpenedForSend(int fd, uint64_t size, bool hostFile);
  void EndSend();
  void EndReceive();
  bool Store(uint8_t ch);
  bool FlushReceived();
  void CloseTransferFile();
  void StopSimulate();
  void StopPlayback(bool resume);
  void ShowGauge(int64_t max);
  void HideGauge();
  void SetGaugeProgress(int64_t progress);
  void Changed();
  bool ReadBlock();
  void Failed(std::string text);
  void RefuseHostFile(const std::string& why);
  bool IsOwnFile(const std::string& resolved) const;

  TEventEngine& Engine;
  TTerminal& Term;
  TSettingsRec& Settings;
  TErrorReporter& Reporter;
  TTransferFile& File;
  TBackgroundLog& Bgl;
  TTransferHost Host;

  // The open transfer file: the user's (TTransferFile) or the host's.
  int Fd = -1;
  bool HostFile = false;
  std::vector<uint8_t> Buffer;
  size_t Pos = 0;  // next byte of Buffer (send)
  uint64_t FilePos = 0;
  uint64_t Transferred = 0;
  // The byte that completes a line-end pair begun by the byte sent before;
  // kept from one block to the next.
  uint8_t PairPartner = 0;

  int SimFd = -1;
  std::string SimName;
  int PlayFd = -1;
  bool Playing = false;
  uint64_t ReplayPos = 0;
  TGauge GaugeState;
  std::string Failure;
};

}  // namespace quv
