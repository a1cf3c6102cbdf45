// The trigger (the TR button): conversion is held back until a chosen
// message arrives; from then on only the messages of one process, or of a
// pair, are converted. The trigger message and what follows it are set by
// the settings TriggerMode, TriggerEntry[0..3] and TriggerAction (read from
// the settings-set file; they have no dialog). Headers that are held back
// are shown on screen row 1 as the trigger line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "trace/TraceDecoder.h"

namespace quv {

// The state texts put before the message name on the trigger line.
inline constexpr const char* kTriggerStateTexts[] = {
    " Waiting for trigger                   -> Msg =", " Trigger reached cont with src         -> Msg =",
    " Trigger reached cont with dest        -> Msg =", " Trigger reached cont with src or dest -> Msg =",
    " Trigger reached cont with all Msgs    -> Msg =", " Trigger reached reset trigger         -> Msg =",
};

inline constexpr TTraceButton kTriggerSelectButton = {"TriggerSelect", "TR", "Trigger On/Off", "TriggerSelectClick"};

class TTraceTrigger : public ITraceTrigger {
 public:
  // setScrollTop: the scrolling region's top row (1 or 2).
  TTraceTrigger(const TSettingsRec& settings, std::function<void(int row)> setScrollTop);

  // The decoder whose message state the trigger reads (set once, before use).
  void Attach(TTraceDecoder& decoder) { Decoder = &decoder; }

  bool TriggerOn() const override { return On; }
  bool TriggerCheck(int kind) override;
  std::string TriggerStateText() const override;
  void ResetTrigger() override;

  // The TR button: on resets the state and keeps screen row 1 for the
  // trigger line while conversion is on; off gives row 1 back.
  void SetTrigger(bool on);

  uint8_t TriggerState = 0;  // 0 waiting, 1..5 as the state texts
  bool TriggerCandidate = false;
  int TriggerIndex = 0;
  std::string TriggerName1, TriggerName2;

 private:
  void PerformAction();
  bool Follows(const std::string& identity) const;

  const TSettingsRec& Settings;
  std::function<void(int)> SetScrollTop;
  TTraceDecoder* Decoder = nullptr;
  bool On = false;
};

}  // namespace quv
