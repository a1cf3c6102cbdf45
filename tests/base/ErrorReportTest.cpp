/*
 * Checks that BuildErrorReport turns an error kind, a code and a text into a message box with the
 * expected text, type, buttons and help context, and that TErrorReporter shows that box through an
 * IMessagePrompt. The suspend hook is switched on for as long as the prompt is open. A report made
 * from inside ShowMessage must not toggle the hook a second time. With no prompt set, nothing is
 * shown and the result is 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/ErrorReport.h"
#include "base/SysError.h"

using namespace quv;

namespace {
// Records every box it is handed and the suspend flag as read through Suspended at that moment,
// then gives back the preset Answer.
class FakePrompt : public IMessagePrompt {
 public:
  int Answer = mr::Ok;
  std::vector<TMessageBox> Shown;
  std::vector<bool> SuspendedWhileShown;
  // Left null, every show is recorded as not suspended.
  const bool* Suspended = nullptr;
  int ShowMessage(const TMessageBox& box) override {
    Shown.push_back(box);
    SuspendedWhileShown.push_back(Suspended && *Suspended);
    return Answer;
  }
};
}  // namespace

TEST(ErrorReport, BoxesOfEveryKind) {
  // Kind 1 appends this system text for code 2, which SystemErrorText pads to 96 characters, so
  // the expected strings carry the same padding.
  const std::string pad2 = SystemErrorText(2);
  struct Case {
    int Kind;
    uint32_t Code;
    std::string Text, Expected;
    TMsgDlgType Type;
    uint32_t Buttons;
    // Kinds 16 to 18 expect help context 0, the others 2.
    int Help;
  } cases[] = {
      {1, 2, "a.log", "File access error. File = a.log\rError = " + pad2, TMsgDlgType::Error, mb::Ok | mb::Help, 2},
      {1, 0x10002, "a.log", "File access error. File = a.log\rError = " + pad2, TMsgDlgType::Error,
       mb::Ok | mb::Help, 2},  // only the low 16 bits count
      {2, 9999, "", "9999", TMsgDlgType::Error, mb::Ok, 2},
      {13, 0, "x.mod", "File access error when trying to read in trace file\rx.mod", TMsgDlgType::Error, mb::Ok, 2},
      {14, 0, "y", "File access error when trying to open a file.\rThe file = y", TMsgDlgType::Error, mb::Ok, 2},
      {15, 0, "", "Disk FULL !", TMsgDlgType::Error, mb::Cancel, 2},
      {16, 0, "free text", "free text", TMsgDlgType::Error, mb::Ok, 0},
      {17, 0, "z.log", "File z.log already exist!\rDo you wish to append to the existing file?",
       TMsgDlgType::Confirmation, mb::Ok | mb::Cancel | mb::Ignore, 0},
      {18, 0, "refused", "Network Error. Error = refused", TMsgDlgType::Error, mb::Ok, 0},
  };
  for (const auto& c : cases) {
    auto box = BuildErrorReport(c.Kind, c.Code, c.Text);
    // ASSERT stops at the first kind that builds no box, and the kind is streamed so the failing
    // row is named.
    ASSERT_TRUE(box.has_value()) << c.Kind;
    EXPECT_EQ(box->Text, c.Expected) << c.Kind;
    EXPECT_EQ(box->Type, c.Type) << c.Kind;
    EXPECT_EQ(box->Buttons, c.Buttons) << c.Kind;
    EXPECT_EQ(box->HelpContext, c.Help) << c.Kind;
  }
  // Kind 3 builds no box at all, so the result is an empty optional rather than a box with empty
  // text.
  EXPECT_FALSE(BuildErrorReport(3, 0, "x").has_value());
}

TEST(ErrorReport, SuspendsWhileTheBoxIsOpenAndReturnsTheAnswer) {
  FakePrompt prompt;
  bool suspended = false;
  prompt.Suspended = &suspended;
  prompt.Answer = mr::Ignore;
  TErrorReporter reporter;
  reporter.SetPrompt(&prompt);
  // The hook writes the same flag that FakePrompt reads, so the prompt sees whether suspension is
  // on while it is showing.
  reporter.SetSuspendHook([&](bool on) { suspended = on; });

  EXPECT_EQ(reporter.ReportError(17, 0, "f"), mr::Ignore);
  ASSERT_EQ(prompt.Shown.size(), 1u);
  EXPECT_TRUE(prompt.SuspendedWhileShown[0]);
  // Once the box is answered, the hook has been switched off again.
  EXPECT_FALSE(suspended);

  // Unknown kinds show nothing and give 0.
  EXPECT_EQ(reporter.ReportError(99, 0, "f"), 0);
  // The unknown kind did not reach the prompt.
  EXPECT_EQ(prompt.Shown.size(), 1u);
}

TEST(ErrorReport, NestedBoxesKeepTheEngineSuspendedUntilTheLastCloses) {
  TErrorReporter reporter;
  std::vector<bool> transitions;
  reporter.SetSuspendHook([&](bool on) { transitions.push_back(on); });
  struct Nesting : IMessagePrompt {
    TErrorReporter* R;
    int Depth = 0;
    int ShowMessage(const TMessageBox&) override {
      // Depth++ == 0 holds only on the first call, so the inner report happens once and its own
      // show returns at once.
      if (Depth++ == 0) R->ReportError(16, 0, "inner");
      return mr::Ok;
    }
  } prompt;
  prompt.R = &reporter;
  reporter.SetPrompt(&prompt);
  reporter.ReportError(16, 0, "outer");
  // Only one on and one off: the inner report, made while already suspended, adds no transition.
  EXPECT_EQ(transitions, (std::vector<bool>{true, false}));
}

TEST(ErrorReport, WithoutAPromptNothingIsShown) {
  TErrorReporter reporter;
  // Kind 1 does build a box, yet with no prompt set the report gives 0.
  EXPECT_EQ(reporter.ReportError(1, 2, "x"), 0);
}
