// The clipboard's text sent to the host as if typed (paste send), fed to
// the terminal as if the host had sent it (paste receive), or written to a
// file (paste to disk).
//
// Send and receive run on the engine's tick (activity bits PasteSend,
// PasteReceive) and exclude each other. The text ends at its first zero
// byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "settings/SettingsRec.h"

namespace quv {

class TEventEngine;

// Bytes paste receive feeds to the terminal per tick.
inline constexpr size_t kPasteReceiveBlock = 2048;

class TPaste {
 public:
  // maySend: the pacing check of the file send (waits for an echo, a
  // prompt, a time or a key).
  TPaste(TEventEngine& engine, TSettingsRec& settings, std::function<bool(uint8_t)> maySend);

  // Plugs the steps into the engine's hooks.
  void Wire();

  bool StartSend(const std::string& text);
  bool StartReceive(const std::string& text);
  bool Running() const;
  // The gauge: bytes of the text and bytes used so far.
  size_t Size() const { return Text.size(); }
  size_t Used() const { return Pos; }
  // A paste started, moved on or ended (the gauge, the menus).
  std::function<void()> Changed;
  // Called with true before paste receive feeds the terminal and with false
  // after: the pasted text is no host's, so the terminal answers nothing
  // meanwhile.
  std::function<void(bool)> QuietReplies;
  // Stops either; nothing more is sent or shown.
  void Cancel();

  // One tick of each.
  void SendStep();
  void ReceiveStep();

 private:
  void End();
  void SendBytes();

  TEventEngine& Engine;
  TSettingsRec& Settings;
  std::function<bool(uint8_t)> MaySend;
  std::string Text;
  size_t Pos = 0;
  // The byte that completes a line-end pair begun by the byte sent before;
  // kept from one tick to the next.
  uint8_t PairPartner = 0;
};

enum class TPasteWrite { Ok, OpenFailed, WriteFailed };

// Writes text up to its first zero byte to path; append: after what the
// file holds, over a final Ctrl-Z. errorCode: the system's code of a
// failure.
TPasteWrite WritePasteFile(const std::string& path, const std::string& text, bool append, int& errorCode);

}  // namespace quv
