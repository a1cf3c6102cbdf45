// A headless terminal for the emulation tests: feed received bytes, read the
// screen, the cursor and the replies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/HeadlessTerminal.h"

namespace quvtest {

// Answers every box with a fixed button and keeps the texts.
class FakePrompt : public quv::IMessagePrompt {
 public:
  int Answer = quv::mr::Cancel;
  std::vector<std::string> Texts;
  int ShowMessage(const quv::TMessageBox& box) override {
    Texts.push_back(box.Text);
    return Answer;
  }
};

struct Term {
  quv::TReplyHost Host;
  quv::TSession S{Host};
  FakePrompt Prompt;

  explicit Term(int emulation = 0, bool wrap = true) {
    S.Settings.Emulation = static_cast<uint8_t>(emulation);
    S.Settings.Wrap = wrap ? 1 : 0;
    S.Reporter.SetPrompt(&Prompt);
    quv::StartHeadlessTerminal(S);
  }
  quv::TTerminal& T() { return S.Terminal; }
  quv::TTerminalState& St() { return S.Terminal.State; }
  void Feed(std::string_view bytes) {
    quv::FeedReceived(S, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // The same bytes one at a time through TerminalInput.
  void FeedBytewise(std::string_view bytes) {
    for (char c : bytes) S.Engine.TerminalInput(static_cast<uint8_t>(c));
    quv::FlushStringSender(S);
  }
  std::string Row(int r) const { return quv::TrimmedLine(S.Screen, S.Screen.ScreenLine(r)); }
  std::vector<std::string> Rows() const { return quv::ScreenRowsText(S); }
  std::string Replies() const { return std::string(Host.Replies.begin(), Host.Replies.end()); }
  int Col() const { return S.Terminal.State.CursorCol; }
  int RowPos() const { return S.Terminal.State.CursorRow; }
  const quv::TTextAttributeRec& AttrAt(int col, int row) const {
    return S.Screen.GetAttribute(S.Screen.GetScreenAttributeIndex(col, row));
  }
};

}  // namespace quvtest
