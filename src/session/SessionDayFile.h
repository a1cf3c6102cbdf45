// The day's screen background file ("QuvWin" + date + ".sbf"): chosen and
// loaded at start, written as the buffer grows, completed or saved whole
// at exit.
//
// While the day's lines load, received bytes wait (in the socket or the
// port, as behind a box): the buffer always reads the day's earlier lines,
// then the log-in line, then what arrived, in order.
//
// Written through: the timer has the lines that left the screen appended at
// every tick (small pieces, written by a thread while lines go on arriving;
// during fast output also after each received batch) and has them reach the
// disk every five seconds, so that a crash loses little and the exit only
// appends the screen's rows. Before each append the file is checked: one
// that another program replaced or cut short gets a new day file holding the
// whole buffer, and a line in the buffer says what happened.
//
// A failure to write is reported once, outside the timer, and the tries go
// on every second while the box is open: the first write that works again
// catches up with nothing lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quv {

class TSession;

class TSessionDayFile {
 public:
  explicit TSessionDayFile(TSession& session);
  TSessionDayFile(const TSessionDayFile&) = delete;
  TSessionDayFile& operator=(const TSessionDayFile&) = delete;

  // Start: leftovers of dead runs removed, the day's name chosen (the
  // suffixes "00".."13" when another instance has it), the file loaded into
  // the buffer and written through from then on.
  void Open();
  // At every timer tick.
  void Tick();
  // After a batch of received bytes.
  void AfterReceive();
  // Exit: the screen's rows appended, or the buffer saved whole.
  void Save();

  const std::string& FileName() const { return File; }

 private:
  TSession& S;
  std::string File;    // the day's screen background file of this run
  std::string Suffix;  // "" or "00".."13" when another instance has the plain name
  int Ticks = 0;
  bool SyncDue = false;
  bool FailureTold = false;
  bool ReportPosted = false;
  // A report posted to the message loop finds out whether this still exists.
  std::shared_ptr<int> Alive = std::make_shared<int>(0);

  // The lines that left the screen go to the file, unless a write still
  // runs (the next call looks again).
  bool Append(int& err);
  void Result(bool ok, int err);
  // True when the file under the name is still the one written and holds
  // exactly what was written; else it is recovered and false returned.
  bool Intact();
  void Recover(bool replaced);
  // The lines that say what happened, shown at the next tick between two of
  // the host's lines.
  std::vector<std::string> Notices;
  int NoticeTicks = 0;
  void ShowNotices();
  bool Finish();
};

}  // namespace quv
