// Printing through the assembled session on the headless host: the print
// dialog's presets and what goes back into the settings, the refusals, and
// received data held while the spool lets the message loop run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/PrintSpool.h"
#include "session/LiveSession.h"

using namespace quv;
using quvtest::LiveSession;
using quvtest::Peer;
using quvtest::Until;

namespace {

// Records the title and maximum from Start and counts each Pump. Pump returns what OnPump returns,
// and true is how the cancel test below stops the spool. Start clears Finished, and Finish sets
// it.
struct TPumpingProgress : IProgress {
  std::string Title;
  int64_t Max = -1;
  int Pumps = 0;
  bool Finished = false;
  std::function<bool()> OnPump;
  void Start(const std::string& title, int64_t max) override {
    Title = title;
    Max = max;
    Finished = false;
  }
  void SetPosition(int64_t) override {}
  bool Pump() override {
    ++Pumps;
    return OnPump ? OnPump() : false;
  }
  void Finish() override { Finished = true; }
};

// Keeps each code unit below 0x80 as its byte and turns any other into '?'. This is enough to
// compare the ASCII lines printed here.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The newest command reply, or empty; refusals are matched by a word inside it.
std::string Reason(TSession& s) { return s.CommandReplies.empty() ? std::string() : s.CommandReplies.back().second; }

}  // namespace

TEST(PrintLive, ReceivedDataWaitsWhileTheSpoolPumpsAndFollowsInOrder) {
  Peer peer;
  const uint16_t port = peer.Listen();
  LiveSession l;
  l.NetworkTo(port);
  l.S().ConnectNetwork();
  ASSERT_TRUE(peer.Accept());
  QByteArray text;
  // Numbers start at 10001 so every line has five digits and "L10600\n" marks only the last one.
  for (int i = 1; i <= 600; ++i) text += "L" + QByteArray::number(10000 + i) + "\r\n";
  peer.Send(text);
  ASSERT_TRUE(Until([&] { return l.Shows("L10600\n"); }));

  TPumpingProgress progress;
  l.View.ProgressView = &progress;
  bool shownDuring = false, pendingDuring = false;
  progress.OnPump = [&] {
    // Only the first pump acts; later pumps return false so the spool runs on. During it, LATE
    // lines arrive and sit pending, a box is shown, and the loop runs 400 ms, yet nothing may
    // reach the screen.
    if (progress.Pumps != 1) return false;
    peer.Send("LATE one\r\nLATE two\r\n");
    pendingDuring = Until([&] { return l.S().Engine.SocketPending; }, 5000);
    // A box shown and closed meanwhile does not end the hold.
    l.S().Reporter.Show(ConfirmBox("meanwhile"));
    quvtest::RunLoop(400);
    shownDuring = l.Shows("LATE");
    return false;
  };
  ASSERT_TRUE(l.S().Commands.Run("print", {"--pdf", l.Home.file("out.pdf")}));
  EXPECT_TRUE(pendingDuring);
  EXPECT_FALSE(shownDuring);
  EXPECT_EQ(progress.Title, "Spooling Print Area");
  EXPECT_GE(progress.Pumps, 2);
  EXPECT_TRUE(progress.Finished);
  EXPECT_FALSE(l.S().Engine.Suspended);
  ASSERT_FALSE(l.View.PrintedLines.empty());
  std::string last;
  // The last non-empty printed line is "L10600", so the print holds the screen as it was before
  // any LATE line.
  for (const std::u16string& line : l.View.PrintedLines)
    if (!line.empty()) last = Utf8(line);
  EXPECT_EQ(last, "L10600");
  for (const std::u16string& line : l.View.PrintedLines) EXPECT_EQ(Utf8(line).find("LATE"), std::string::npos);
  // Afterwards the held lines follow, in order.
  ASSERT_TRUE(Until([&] { return l.Shows("LATE two\n"); }));
  const std::string all = l.Text();
  // The held lines appear after the print, after the last earlier line and in the order sent.
  EXPECT_LT(all.find("L10600\n"), all.find("LATE one\n"));
  EXPECT_LT(all.find("LATE one\n"), all.find("LATE two\n"));
}

TEST(PrintLive, CancelInTheProgressWindowOrAnOrderlyEndPrintsNothing) {
  for (const bool byEnd : {false, true}) {
    LiveSession l;
    for (int i = 0; i < 1000; ++i) l.S().Screen.StoreLine("line " + std::to_string(i), -1, 0, lf::InMemory);
    TPumpingProgress progress;
    // Cancel pressed, or SIGTERM arriving while the loop runs.
    progress.OnPump = [&] {
      // Returning true stands for Cancel. The other run requests the program's end and returns
      // false. Both must stop after exactly one pump, leave the "untouched" sentinel alone and
      // reply "cancelled".
      if (!byEnd) return true;
      l.S().RequestEnd();
      return false;
    };
    l.View.ProgressView = &progress;
    l.View.PrintedLines = {u"untouched"};
    EXPECT_FALSE(l.S().Commands.Run("print", {"--pdf", l.Home.file("never.pdf")})) << byEnd;
    EXPECT_EQ(progress.Pumps, 1) << byEnd;
    EXPECT_EQ(l.View.PrintedLines, std::vector<std::u16string>{u"untouched"}) << byEnd;
    EXPECT_NE(Reason(l.S()).find("cancelled"), std::string::npos) << byEnd;
    EXPECT_FALSE(l.S().Engine.Suspended) << byEnd;
    EXPECT_FALSE(l.S().PrintRunning()) << byEnd;
  }
}

TEST(PrintLive, TheDialogIsPresetFromTheSettingsAndStoresTheChoice) {
  struct TCase {
    const char* Log;
    uint8_t Range;
    bool ToFile;
    // What the user leaves in the dialog.
    bool Ok, Selection, PickFile;
    std::string ExpectedPreset;  // "" : the program folder's QuvWin32.pdf
    TPrintTarget::TKind Target;
  };
  // The PDF preset comes from the log name. "today.txt" becomes "today.pdf" and "noext" gets
  // ".pdf" appended, while "odd.pdf" becomes "odd.pdf.pdf". The dot in "dir.v2" does not count. An
  // empty name uses the program folder. Choosing a file prints to a PDF; otherwise the chosen
  // printer is used.
  const std::vector<TCase> cases = {
      {"logs/today.txt", 1, true, true, false, false, "logs/today.pdf", TPrintTarget::ChosenPrinter},
      {"session.log", 0, false, true, true, true, "session.pdf", TPrintTarget::Pdf},
      {"", 0, true, true, false, true, "", TPrintTarget::Pdf},
      {"odd.pdf", 0, false, true, false, true, "odd.pdf.pdf", TPrintTarget::Pdf},
      {"dir.v2/noext", 1, false, false, false, false, "dir.v2/noext.pdf", TPrintTarget::ChosenPrinter},
  };
  for (const TCase& c : cases) {
    LiveSession l;
    l.S().Screen.StoreLine("one", -1, 0, lf::InMemory);
    l.S().Screen.StoreLine("two", -1, 0, lf::InMemory);
    // The index of the last stored line, "two". Marking only it makes a selection print just that
    // line.
    const int32_t two = l.S().Screen.Count() - 1;
    ASSERT_TRUE(SelectLines(l.S().Screen, two, two));
    l.S().Settings.LogFileName.assign(c.Log);
    l.S().Settings.PrintRangeSetting = c.Range;
    l.S().Settings.PrintToFileSetting = c.ToFile ? 1 : 0;
    const std::string preset = c.ExpectedPreset.empty() ? l.S().ProgramDir() + "QuvWin32.pdf" : c.ExpectedPreset;
    TPrintChoice seen;
    l.View.PrintDialogAnswer = [&](TPrintChoice& choice) {
      seen = choice;
      choice.Selection = c.Selection;
      choice.ToFile = c.PickFile;
      return c.Ok;
    };
    l.View.PrintedLines.clear();
    const bool ran = l.S().Commands.Run("print");
    EXPECT_EQ(seen.Selection, c.Range == 1) << c.Log;
    EXPECT_EQ(seen.ToFile, c.ToFile) << c.Log;
    EXPECT_EQ(seen.FileName, preset) << c.Log;
    EXPECT_EQ(ran, c.Ok) << c.Log;
    // A cancelled dialog leaves the range setting as it was and prints nothing.
    if (!c.Ok) {
      EXPECT_EQ(l.S().Settings.PrintRangeSetting, c.Range) << c.Log;
      EXPECT_TRUE(l.View.PrintedLines.empty()) << c.Log;
      continue;
    }
    // An accepted dialog writes its Selection and file choice back into the two print settings.
    EXPECT_EQ(l.S().Settings.PrintRangeSetting, c.Selection ? 1 : 0) << c.Log;
    EXPECT_EQ(l.S().Settings.PrintToFileSetting, c.PickFile ? 1 : 0) << c.Log;
    EXPECT_EQ(l.View.LastPrintTarget.Kind, c.Target) << c.Log;
    if (c.Target == TPrintTarget::Pdf) {
      EXPECT_EQ(l.View.LastPrintTarget.PdfFile, preset) << c.Log;
    }
    const std::vector<std::u16string> all = {u"one", u"two"}, part = {u"two"};
    // Compares the last two printed lines, or the whole list if it is shorter. With a selection
    // the list must be exactly {"two"}, since a two-line tail never equals the one-line part.
    EXPECT_EQ(l.View.PrintedLines.size() >= 2
                  ? std::vector<std::u16string>(l.View.PrintedLines.end() - 2, l.View.PrintedLines.end())
                  : l.View.PrintedLines,
              c.Selection ? part : all)
        << c.Log;
  }
}

TEST(PrintLive, RefusalsSayWhy) {
  LiveSession l;
  l.S().Screen.StoreLine("text", -1, 0, lf::InMemory);
  struct TCase {
    std::vector<std::string> Args;
    bool DefaultPrinter;
    bool Ok;
    const char* Reason;
  };
  // "--pdf" without a name and the unknown "--colour" are refused with a reply naming what was
  // expected. A bare print needs the default printer, while "--pdf" with a name prints without
  // one.
  const std::vector<TCase> cases = {
      {{"--selection", "--pdf", l.Home.file("x.pdf")}, false, false, "No Marked Lines"},
      {{"--selection"}, true, false, "No Marked Lines"},
      {{}, false, false, "no default printer"},
      {{"--pdf"}, false, false, "expected"},
      {{"--colour"}, true, false, "expected"},
      {{}, true, true, ""},
      {{"--pdf", l.Home.file("y.pdf")}, false, true, ""},
  };
  // A control request answers the boxes: the print goes straight on.
  TBoxAnswering answers;
  TBoxAnsweringScope scope(l.S(), answers);
  for (const TCase& c : cases) {
    l.View.DefaultPrinter = c.DefaultPrinter;
    l.View.PrintedLines.clear();
    l.S().CommandReplies.clear();
    EXPECT_EQ(l.S().Commands.Run("print", c.Args), c.Ok) << c.Reason;
    if (!c.Ok) {
      EXPECT_NE(Reason(l.S()).find(c.Reason), std::string::npos) << Reason(l.S());
      EXPECT_TRUE(l.View.PrintedLines.empty());
    } else {
      EXPECT_FALSE(l.View.PrintedLines.empty());
      // Only two cases succeed: no arguments goes to the default printer, and a PDF name goes to
      // that file.
      EXPECT_EQ(l.View.LastPrintTarget.Kind, c.Args.empty() ? TPrintTarget::DefaultPrinter : TPrintTarget::Pdf);
    }
  }
  // The open log is never the print's file.
  ASSERT_TRUE(l.S().LogOn(l.Home.file("open.log")));
  l.S().CommandReplies.clear();
  // The file of the open log is refused as the PDF target, with a reason that names it.
  EXPECT_FALSE(l.S().Commands.Run("print", {"--pdf", l.Home.file("open.log")}));
  EXPECT_NE(Reason(l.S()).find("open log file"), std::string::npos);
  // Print Setup shows its dialog.
  EXPECT_TRUE(l.S().Commands.Run("print-setup"));
  EXPECT_EQ(l.View.PrintSetups, 1);
}
