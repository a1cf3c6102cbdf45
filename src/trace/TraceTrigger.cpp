// The trigger's check before a header is shown and before data is converted.
#include "trace/TraceTrigger.h"

#include <utility>

namespace quv {

TTraceTrigger::TTraceTrigger(const TSettingsRec& settings, std::function<void(int row)> setScrollTop)
    : Settings(settings), SetScrollTop(std::move(setScrollTop)) {}

// A state above 5 falls back to text 0.
std::string TTraceTrigger::TriggerStateText() const { return kTriggerStateTexts[TriggerState <= 5 ? TriggerState : 0]; }

void TTraceTrigger::ResetTrigger() {
  TriggerState = 0;
  TriggerCandidate = false;
  TriggerIndex = 0;
  TriggerName1.clear();
  TriggerName2.clear();
}

void TTraceTrigger::SetTrigger(bool on) {
  On = on;
  if (!on) {
    if (SetScrollTop) SetScrollTop(1);
    return;
  }
  // Clearing the names keeps a stale trigger from matching again. The scroll top changes only when
  // the decoder runs in trace mode 2.
  ResetTrigger();
  if (Decoder && Decoder->TraceMode == 2 && SetScrollTop) SetScrollTop(2);
}

bool TTraceTrigger::Follows(const std::string& identity) const {
  return identity == TriggerName1 || identity == TriggerName2;
}

void TTraceTrigger::PerformAction() {
  const std::string& src = Decoder->MsgSource;
  const std::string& dest = Decoder->MsgDest;
  struct TAction {
    int8_t Name1;  // 0 source, 1 destination, -1 unchanged
    int8_t Name2;
    uint8_t State;
  };
  // Indexed by Settings.TriggerAction. Action 6, for example, stores the source as name 1 and the
  // destination as name 2 and enters state 1, so later messages pass when their source equals
  // either name. Actions 9 and 10 keep the names.
  static constexpr TAction kActions[] = {
      {0, 0, 1}, {0, 0, 2}, {1, 1, 1}, {1, 1, 2},   {0, 0, 3},   {1, 1, 3},
      {0, 1, 1}, {0, 1, 2}, {0, 1, 3}, {-1, -1, 4}, {-1, -1, 5},
  };
  const uint8_t action = Settings.TriggerAction;
  if (action >= std::size(kActions)) return;  // accepted, the state stays
  const TAction& a = kActions[action];
  if (a.Name1 >= 0) TriggerName1 = a.Name1 == 0 ? src : dest;
  if (a.Name2 >= 0) TriggerName2 = a.Name2 == 0 ? src : dest;
  TriggerState = a.State;
  if (action == 9 && SetScrollTop) SetScrollTop(1);
}

bool TTraceTrigger::TriggerCheck(int kind) {
  if (!On || !Decoder) return true;
  // States 1 to 4 decide every message by its names alone, whatever the kind. States 0 and 5 go on
  // to check by kind.
  switch (TriggerState) {
    case 1:
      return Follows(Decoder->MsgSource);
    case 2:
      return Follows(Decoder->MsgDest);
    case 3:
      return Follows(Decoder->MsgSource) || Follows(Decoder->MsgDest);
    case 4:
      return true;
    default:
      break;
  }
  const uint8_t mode = Settings.TriggerMode;
  switch (kind) {
    // The header check always hides the header and only marks a candidate. Modes 0 and 1 need the
    // message number in one of four entries, and the last match wins. Modes 2 and 3 take any
    // message.
    case 0:
      TriggerCandidate = false;
      if (mode <= 1) {
        for (int k = 0; k < 4; ++k) {
          if (Decoder->MsgNumber == Settings.TriggerEntry[static_cast<size_t>(k)].MsgNumber) {
            TriggerCandidate = true;
            TriggerIndex = k;
          }
        }
      } else if (mode <= 3) {
        TriggerCandidate = true;
      }
      return false;
    case 1: {
      if (!TriggerCandidate) return false;
      const TTriggerEntry& e = Settings.TriggerEntry[static_cast<size_t>(TriggerIndex & 3)];
      // A zero mask, or mode 0 or 2, skips the data filter.
      if (e.Mask != 0 && (mode == 1 || mode == 3)) {
        // The filter word must lie within the collected data.
        const uint32_t at = e.DataOffset;
        // With DataOffset 10, both DataLength and the buffer must hold at least 12 bytes.
        if (at + 2u > Decoder->DataLength || at + 2u > Decoder->DataBuffer.size()) return false;
        const uint16_t word = static_cast<uint16_t>(Decoder->DataBuffer[at] | (Decoder->DataBuffer[at + 1] << 8));
        if ((word & e.Mask) != e.Value) return false;
      }
      PerformAction();
      return true;
    }
    case 2:
      // Kind 2 passes only in state 5.
      return TriggerState == 5;
    default:
      return true;
  }
}

}  // namespace quv
