// The boxes and windows a script meets: the quit command, modal windows
// that answer the running request once they show, and the boxes shown to
// the user, which "quvctl box" answers.
#include "base/StringHelpers.h"
#include "session/Session.h"

namespace quv {

bool TSession::Quit() {
  if (ClosingDone) return true;
  if (!EndRequested && Reporter.Show(QuestionBox("Do you really want to quit?")) != mr::Yes) return false;
  RequestEnd();
  return true;
}

void TSession::RunModal(const std::function<void()>& show, const std::string& name) {
  if (OnModalWindow) {
    auto told = std::move(OnModalWindow);
    OnModalWindow = nullptr;
    told();
  }
  // The request that opened the window has been answered: what the user
  // does in it is the user's.
  TBoxAnswering* saved = BoxAnswers;
  BoxAnswers = nullptr;
  struct TRestore {
    TSession& S;
    TBoxAnswering* Saved;
    ~TRestore() {
      S.BoxAnswers = Saved;
      S.OpenModals.pop_back();
    }
  } restore{*this, saved};
  OpenModals.push_back(name);
  show();
}

bool TSession::RunsWhileModal(const std::string& id) const {
  if (OpenModals.empty() || id == "quit" || id.rfind("clipboard-", 0) == 0) return true;
  const std::string& window = OpenModals.back();
  return !window.empty() && id.rfind(window + "-", 0) == 0;
}

std::string TSession::OpenBoxText() const {
  if (ShownBoxes.empty()) return {};
  std::string text = ShownBoxes.back()->Text;
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return TrimRight(text);
}

bool TSession::AnswerOpenBox(TBoxReply reply, std::string* why) {
  if (ShownBoxes.empty()) {
    if (why) *why = "no box is open";
    return false;
  }
  const uint32_t b = ShownBoxes.back()->Buttons;
  int result = 0;
  const char* name = "";
  switch (reply) {
    case TBoxReply::Close:
      result = (b & mb::Cancel) ? mr::Cancel : (b & mb::No) ? mr::No : (b & mb::Ok) ? mr::Ok : mr::Cancel;
      break;
    case TBoxReply::Yes:
      result = (b & mb::Yes) ? mr::Yes : 0;
      name = "Yes";
      break;
    case TBoxReply::No:
      result = (b & mb::No) ? mr::No : 0;
      name = "No";
      break;
    case TBoxReply::Ok:
      result = (b & mb::Ok) ? mr::Ok : 0;
      name = "OK";
      break;
    case TBoxReply::Cancel:
      // Closing a box counts as Cancel, whatever its buttons.
      result = mr::Cancel;
      break;
  }
  if (result == 0) {
    if (why) *why = std::string("the box has no ") + name + " button: " + OpenBoxText();
    return false;
  }
  ViewRef.AnswerMessage(result);
  return true;
}

}  // namespace quv
