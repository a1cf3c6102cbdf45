// Paste Send, Paste Receive, Paste to Disk and Cancel Paste in the
// assembled session: a socat pty pair as the serial line with the test as
// the switch, a TCP peer for the telnet session.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SerialSwitch.h"
#include "base/FileIo.h"
#include "session/HeadlessTerminal.h"
#include "support/TempDir.h"

using namespace quv;
using namespace quvtest;

namespace {

// Sets both delays to zero, turns the Ctrl-Z flag off and sets EndOfLine to 2, which the cases
// below show leaves CR LF unchanged. Each case then sets its own EndOfLine after this call.
void NoPacing(TSettingsRec& s) {
  s.CharDelay = 0;
  s.LineDelay = 0;
  s.EndOfLine = 2;
  s.EOFCtrlZ = 0;
}

// Asks the command table whether the command with this id is enabled. Find's result is
// dereferenced, so the id must name a registered command.
bool Enabled(TSession& s, const char* id) { return s.Commands.IsEnabled(*s.Commands.Find(id)); }

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The text of the newest command reply, or "" when none was recorded. The refusals below are
// checked through it.
std::string LastReply(TSession& s) { return s.CommandReplies.empty() ? "" : s.CommandReplies.back().second; }

}  // namespace

TEST(PasteLive, PasteSendTranslatesLineEndsAlsoWhenAPairIsSplitBetweenTicks) {
  struct Case {
    const char* Name;
    std::string Text;
    uint8_t EndOfLine;
    int CharsPerTick;
    std::string Sent;
  };
  // EndOfLine picks what each CR LF becomes: 0 CR, 1 LF, 2 unchanged, 3 CR LF, 4 LF CR. For
  // example, "A\r\n\r\nB" with 0 gives "A\r\rB": the empty line's pair still becomes its own CR.
  const Case cases[] = {
      {"CR LF as CR", "L1\r\nL2\r\n", 0, 100, "L1\rL2\r"},
      {"CR LF as LF", "L1\r\nL2\r\n", 1, 100, "L1\nL2\n"},
      {"CR LF unchanged", "L1\r\nL2\r\n", 2, 100, "L1\r\nL2\r\n"},
      {"CR LF as CR-LF", "L1\r\nL2\r\n", 3, 100, "L1\r\nL2\r\n"},
      {"CR LF as LF-CR", "L1\r\nL2\r\n", 4, 100, "L1\n\rL2\n\r"},
      {"blank line stays", "A\r\n\r\nB", 0, 100, "A\r\rB"},
      // One byte a tick: every pair is split between two ticks.
      {"split pair as CR-LF", "L1\r\nL2\r\n", 3, 1, "L1\r\nL2\r\n"},
      {"split pair as CR", "L1\r\nL2\r\nL3", 0, 1, "L1\rL2\rL3"},
      {"ends at a zero byte", std::string("AB\0CD", 5), 2, 100, "AB"},
      {"Ctrl-Z is not sent",
       "A\x1a"
       "B",
       2, 100, "AB"},
  };
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NoPacing(sw.S().Settings);
    sw.S().Settings.EndOfLine = c.EndOfLine;
    // With one byte a tick, the CR and the LF of a pair are read in different ticks.
    // "L1\r\nL2\r\nL3" at EndOfLine 0 must still give one CR per pair, not a CR and a stray LF.
    sw.S().Engine.CharsPerTick = c.CharsPerTick;
    l.View.SetClipboardText(c.Text);
    sw.Got.clear();
    ASSERT_TRUE(Enabled(sw.S(), "paste-send"));
    ASSERT_TRUE(sw.S().Commands.Run("paste-send", {}));
    // Started: the clipboard is empty, a second paste is not offered.
    EXPECT_FALSE(l.View.ClipboardHasText());
    EXPECT_FALSE(Enabled(sw.S(), "paste-send"));
    EXPECT_TRUE(l.View.LastStatus.Gauge);
    // The gauge's maximum is the length up to the first zero byte. "AB\0CD" gives 2. With no zero,
    // find returns npos and substr keeps the whole text, so "L1\r\nL2\r\n" gives 8.
    EXPECT_EQ(l.View.LastStatus.GaugeMax, static_cast<int64_t>(c.Text.substr(0, c.Text.find('\0')).size()));
    // Waits up to 20 s for the PasteSend bit to leave Activities; one-byte ticks make the slow
    // cases.
    ASSERT_TRUE(Until([&] { return !(sw.S().Engine.Activities & act::PasteSend); }, 20000));
    EXPECT_TRUE(sw.ReadUntil(c.Sent));
    // The extra loop run and Poll collect any byte that follows the expected tail, so the equality
    // below also proves that nothing more was sent.
    RunLoop(150);
    sw.Poll();
    EXPECT_EQ(sw.Got, c.Sent);
    EXPECT_FALSE(Enabled(sw.S(), "cancel-paste"));
    EXPECT_FALSE(l.View.LastStatus.Gauge);
  }
  EXPECT_TRUE(l.View.Messages.empty());
}

TEST(PasteLive, APasteRunningRefusesAnotherAndCancelPasteStopsIt) {
  SerialSwitch sw;
  ASSERT_TRUE(sw.Ok);
  LiveSession& l = *sw.L;
  TSettingsRec& s = sw.S().Settings;
  NoPacing(s);
  s.EndOfLine = 0;
  s.LineDelay = 3;  // each line waits for a keystroke
  l.View.SetClipboardText("ONE\r\nTWO\r\n");
  ASSERT_TRUE(sw.S().Commands.Run("paste-send", {}));
  EXPECT_TRUE(sw.ReadUntil("ONE"));
  EXPECT_TRUE(Enabled(sw.S(), "cancel-paste"));
  // New text on the clipboard: still refused while the first runs, and kept.
  l.View.SetClipboardText("OTHER");
  EXPECT_FALSE(Enabled(sw.S(), "paste-receive"));
  EXPECT_FALSE(Enabled(sw.S(), "paste-to-disk"));
  // Both the direct start and PasteToDisk fail with the same reply while the first paste runs.
  EXPECT_FALSE(sw.S().StartPaste(false));
  EXPECT_EQ(LastReply(sw.S()), "Paste already in Progress. Cancel Previous");
  EXPECT_FALSE(sw.S().PasteToDisk({l.Home.file("x.log")}));
  EXPECT_EQ(LastReply(sw.S()), "Paste already in Progress. Cancel Previous");
  // A refused paste leaves the clipboard as it was. A started paste empties it, as the first test
  // checks.
  EXPECT_EQ(l.View.Clipboard, std::optional<std::string>("OTHER"));
  ASSERT_TRUE(sw.S().Commands.Run("cancel-paste", {}));
  EXPECT_FALSE(sw.S().Engine.Activities & act::PasteSend);
  // After the cancel, a keystroke that would release the held line end sends nothing: only "ONE"
  // ever arrived.
  sw.S().Engine.KeyPressed = true;
  RunLoop(400);
  sw.Poll();
  EXPECT_EQ(sw.Got, "ONE");
  EXPECT_FALSE(Enabled(sw.S(), "cancel-paste"));
  // The Cancel command of the transfers stops a paste too.
  l.View.SetClipboardText("AAA\r\nBBB\r\n");
  ASSERT_TRUE(sw.S().Commands.Run("paste-send", {}));
  // The key pressed meanwhile releases the first line; the second waits.
  EXPECT_TRUE(sw.ReadUntil("BBB"));
  // Got is not cleared in this test, so it still starts with the first paste's "ONE". Here
  // EndOfLine 0 turns AAA's pair into CR, and the CR after BBB waits for the next keystroke.
  EXPECT_EQ(sw.Got, "ONEAAA\rBBB");
  ASSERT_TRUE(sw.S().Commands.Run("cancel", {}));
  EXPECT_FALSE(sw.S().Engine.Activities & act::PasteSend);
  sw.S().Engine.KeyPressed = true;
  RunLoop(400);
  sw.Poll();
  // Cancelled by "cancel", the held CR after BBB is never sent, even after a keystroke.
  EXPECT_EQ(sw.Got, "ONEAAA\rBBB");
}

TEST(PasteLive, PasteReceiveShowsTheTextAfterTheTelnetLayerAndSendsNothing) {
  LiveSession l;
  Peer peer;
  const uint16_t port = peer.Listen();
  l.NetworkTo(port, true);
  l.S().Settings.BackgroundLogging = 1;
  l.S().ConnectNetwork();
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(Until([&] { return l.S().NetworkConnected(); }));
  peer.Send("HOST READY\r\n");
  ASSERT_TRUE(Until([&] { return l.Shows("HOST READY"); }));
  RunLoop(300);
  // Snapshot of all the peer has received so far, telnet negotiation included. The check after the
  // paste then shows that Paste Receive sent nothing.
  const QByteArray sentBefore = peer.Got;
  // The background log's buffered count before the paste. It must not grow, while the user log
  // opened next does receive the pasted text.
  const auto logged = l.S().Bgl.Buffered();
  // The user's log keeps what is shown, pasted or not.
  const std::string userLog = l.Home.file("user.log");
  ASSERT_TRUE(l.S().Commands.Run("log-on", {userLog}));
  // 255 251 would be a telnet WILL: pasted, it is text and the next
  // letters stay on the screen.
  l.View.SetClipboardText(
      "TRACE1 \xff\xfb"
      "XYZ\r\nTRACE2\r\n");
  ASSERT_TRUE(l.S().Commands.Run("paste-receive", {}));
  EXPECT_FALSE(l.View.ClipboardHasText());
  ASSERT_TRUE(Until([&] { return !(l.S().Engine.Activities & act::PasteReceive); }));
  EXPECT_TRUE(l.Shows("XYZ")) << l.Text();
  EXPECT_TRUE(l.Shows("TRACE2"));
  RunLoop(300);
  EXPECT_EQ(peer.Got, sentBefore);
  EXPECT_EQ(l.S().Bgl.Buffered(), logged);
  ASSERT_TRUE(l.S().Commands.Run("log-off", {}));
  EXPECT_NE(ReadAll(userLog).find("TRACE2"), std::string::npos) << ReadAll(userLog);
}

TEST(PasteLive, PasteToDiskAppendsOverwritesOrLeavesTheFile) {
  struct Case {
    const char* Name;
    std::string Before;
    std::vector<std::string> Args;
    bool Ok;
    std::string After;
  };
  const Case cases[] = {
      {"new file", "", {}, true, "PASTED\r\n"},
      {"append", "OLD\r\n", {"--append"}, true, "OLD\r\nPASTED\r\n"},
      {"append over a final Ctrl-Z", "OLD\r\n\x1a", {"--append"}, true, "OLD\r\nPASTED\r\n"},
      {"overwrite", "OLD\r\n", {"--overwrite"}, true, "PASTED\r\n"},
  };
  LiveSession l;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = l.Home.file("paste.log");
    ::unlink(file.c_str());
    if (!c.Before.empty()) WriteWholeFile(file, c.Before);
    // 18 bytes with a zero at index 8: only "PASTED\r\n" is written, never "NOT THIS".
    l.View.SetClipboardText(std::string("PASTED\r\n\0NOT THIS", 18));
    std::vector<std::string> args{file};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    EXPECT_EQ(l.S().Commands.Run("paste-to-disk", args), c.Ok);
    EXPECT_EQ(ReadAll(file), c.After);
    EXPECT_FALSE(l.View.ClipboardHasText());
  }
  // The question of an existing file: OK appends, Ignore overwrites,
  // Cancel keeps the file and the clipboard.
  struct Pick : IMessagePrompt {
    int Button = mr::Ok;
    std::string Text;
    int ShowMessage(const TMessageBox& b) override {
      Text = b.Text;
      return Button;
    }
  } pick;
  l.View.Answers = &pick;
  const std::string file = l.Home.file("asked.log");
  // OK appends to "OLD\r\n". Ignore overwrites with "NEW". For Cancel the file already holds
  // "NEW", so the unchanged content and the kept clipboard show that nothing was written.
  for (auto [button, after] : {std::pair{mr::Ok, std::string("OLD\r\nNEW")},
                               {mr::Ignore, std::string("NEW")},
                               {mr::Cancel, std::string("NEW")}}) {
    SCOPED_TRACE(button);
    WriteWholeFile(file, button == mr::Cancel ? "NEW" : "OLD\r\n");
    pick.Button = button;
    pick.Text.clear();
    l.View.SetClipboardText("NEW");
    // The command fails only when the question is cancelled; the same question text is asked in
    // all three runs.
    EXPECT_EQ(l.S().Commands.Run("paste-to-disk", {file}), button != mr::Cancel);
    EXPECT_EQ(pick.Text, "File already exists\r\nDo you wish to Append to the existing file?");
    EXPECT_EQ(ReadAll(file), after);
    EXPECT_EQ(l.View.ClipboardHasText(), button == mr::Cancel);
  }
}

TEST(PasteLive, AFailedWriteReportsAndKeepsTheClipboard) {
  LiveSession l;
  l.View.SetClipboardText("SOME TEXT");
  // Every write to /dev/full fails for lack of space. "--overwrite" skips the existing-file
  // question, so the failure comes from the write itself.
  EXPECT_FALSE(l.S().Commands.Run("paste-to-disk", {"/dev/full", "--overwrite"}));
  EXPECT_EQ(LastReply(l.S()), "File write error");
  ASSERT_FALSE(l.View.Messages.empty());
  EXPECT_EQ(l.View.Messages.back(), "File write error");
  EXPECT_EQ(l.View.Clipboard, std::optional<std::string>("SOME TEXT"));
  // Without text nothing is written.
  l.View.ClearClipboard();
  EXPECT_FALSE(Enabled(l.S(), "paste-to-disk"));
  EXPECT_FALSE(Enabled(l.S(), "paste-send"));
}
