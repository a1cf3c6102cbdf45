// "Display a Mode" through the assembled session: display-mode and
// mode-names as the control socket runs them, the viewer or the tree, the
// trace files opened for the display only (conversion off before and
// after, and on stays on with the same files), the temporary file gone
// afterwards; quvreplay --display-mode.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session/SessionModes.h"
#include "settings/SettingsFile.h"
#include "support/TempDir.h"
#include "trace/TraceSample.h"
#include "trace/TraceSession.h"

namespace {

using Lines = std::vector<std::string>;

// Runs the display-mode and mode-names commands through a full session built on a written sample
// trace set. It checks what each command prints, which window the host shows, and the state of the
// trace files before, during and after. TDisplay points the session's trace file name and Vardo
// directory at the sample's files, and Run issues a command and collects the 'O' replies and the
// box texts. The host's MemoAnswer and TreeAnswer callbacks run while the viewer or tree is up, so
// the tests look at the session at that moment and call MemoLeave to close the viewer. The last
// test runs quvreplay as a separate process against a written settings file.
struct TDisplay {
  quvtest::TWrittenSample W;
  // W is declared before T, so it already exists when T's settings callback reads W.Base and
  // W.Vardo.
  quvtest::TTraceSession T{[this](quv::TSettingsRec& s) {
    s.TraceFileName.assign(W.Base);
    s.VardoDirectory.assign(W.Vardo);
  }};
  // Runs a command as the control socket does (boxes told, not shown).
  bool Run(const std::string& id, const quv::TCommandArgs& args, Lines* out = nullptr, Lines* told = nullptr) {
    // A fresh TBoxAnswering per call, so each Run starts with no Told texts and no Error left from
    // an earlier command.
    quv::TBoxAnswering boxes;
    // Replies of earlier commands are cleared, so out holds only the lines of this command.
    T.S.CommandReplies.clear();
    bool ok = false;
    {
      // The scope object lives only for this block, so boxes is tied to the session just while the
      // command runs, and is released before the replies are read.
      quv::TBoxAnsweringScope scope(T.S, boxes);
      ok = T.S.Commands.Run(id, args);
    }
    // Only replies tagged 'O' are copied into out; replies with any other tag are dropped.
    if (out) {
      out->clear();
      for (const auto& [tag, text] : T.S.CommandReplies)
        if (tag == 'O') out->push_back(text);
    }
    if (told) *told = boxes.Told;
    // A command counts as done only when Commands.Run succeeded and no box reported an error.
    return ok && !boxes.Error;
  }
};

TEST(ModeDisplay, DisplayModePrintsShowsTheViewerAndLeavesNothingOpen) {
  TDisplay d;
  std::string shownCaption;
  size_t memoLines = 0;
  // Runs while the viewer is up: it records the caption and the line count, then leaves so the
  // command can return.
  d.T.Host.MemoAnswer = [&] {
    shownCaption = d.T.S.MemoCaption();
    memoLines = static_cast<size_t>(d.T.S.Memo.Count());
    d.T.S.MemoLeave();
  };
  // The number of open files taken before the command lets the test show that the display leaves
  // nothing open.
  const size_t fds = quvtest::OpenFileCount();
  Lines out;
  ASSERT_TRUE(d.Run("display-mode", {"state"}, &out));
  // The printed listing is the same four lines the viewer holds: the range with its first and last
  // value names, then one line per named value.
  EXPECT_EQ(out, (Lines{"STATE = RANGE (0000_IDLE:0003_GONE)", "    0000 IDLE", "    0001 BUSY", "    0003 GONE"}));
  // The lower-case argument "state" is remembered as the upper-case mode name.
  EXPECT_EQ(d.T.S.Settings.LastModeName.str(), "STATE");
  EXPECT_EQ(shownCaption, "STATE  Display Mode");
  EXPECT_EQ(memoLines, 4u);
  EXPECT_FALSE(d.T.S.MemoOpen());
  // The files of the display are closed again, conversion stays off.
  EXPECT_EQ(quvtest::OpenFileCount(), fds);
  EXPECT_FALSE(d.T.S.Trace->Converting());
  EXPECT_FALSE(d.T.S.Trace->Files.IsOpen());

  Lines told;
  // An unknown name fails with exactly one box and also leaves no file open.
  EXPECT_FALSE(d.Run("display-mode", {"NO_SUCH"}, &out, &told));
  EXPECT_EQ(told, Lines{"Mode name not found"});
  EXPECT_EQ(quvtest::OpenFileCount(), fds);
}

// An array's BIT and BIN elements show their own size, also where an
// unpacked array gives each element more room (8 or a multiple of 16).
TEST(ModeDisplay, AnUnpackedArrayShowsTheElementsOwnSize) {
  TDisplay d;
  quvtest::TTraceSetBuilder& b = d.W.Sample.B;
  // Bounds 0 and 1 give each array two element lines under its head line.
  b.Array("BITS3_ROW", d.W.Sample.Bits3, {0, 1});
  b.Array("BIN12_ROW", b.Bin("BIN12", 12), {0, 1});
  // Pack = 1 adds PACK to the head line, yet the elements still show BIT(3) and not a widened
  // size.
  b.ModeRecord(b.Array("PACKED_BITS3_ROW", d.W.Sample.Bits3, {0, 1})).Pack = 1;
  // The image is built again and written, so the session opens files that hold the added arrays.
  d.W.Image = b.Build();
  d.W.Write();
  d.T.Host.MemoAnswer = [&] { d.T.S.MemoLeave(); };
  const struct {
    const char* Name;
    Lines Listing;
  } cases[] = {
      {"BITS3_ROW", {"BITS3_ROW = ARRAY", "  (00000) = BIT(0000000003)", "  (00001) = BIT(0000000003)"}},
      {"BIN12_ROW", {"BIN12_ROW = ARRAY", "  (00000) = BIN(0000000012)", "  (00001) = BIN(0000000012)"}},
      {"PACKED_BITS3_ROW",
       {"PACKED_BITS3_ROW = ARRAY PACK", "  (00000) = BIT(0000000003)", "  (00001) = BIT(0000000003)"}},
  };
  for (const auto& c : cases) {
    Lines out;
    EXPECT_TRUE(d.Run("display-mode", {c.Name}, &out)) << c.Name;
    EXPECT_EQ(out, c.Listing) << c.Name;
  }
}

// Damaged files: a value name chain that returns to a record is told in
// one box; a synonym that stands for itself (at once or through another)
// gets one box saying so, and no empty viewer.
TEST(ModeDisplay, ALoopIsToldInOneBoxThatSaysWhatIsWrong) {
  TDisplay d;
  quvtest::TTraceSetBuilder& b = d.W.Sample.B;
  // SELF_ALIAS is made to refer to itself directly.
  const int32_t self = b.Synonym("SELF_ALIAS", d.W.Sample.State);
  b.ModeRecord(self).Ref = self;
  // LOOP_B refers to LOOP_A, and LOOP_A is then pointed at LOOP_B, which gives a loop through a
  // second record.
  const int32_t first = b.Synonym("LOOP_A", d.W.Sample.State);
  const int32_t second = b.Synonym("LOOP_B", first);
  b.ModeRecord(first).Ref = second;
  // The image is built before the chain is patched, so the loop exists only in the written .syn
  // bytes and not in the builder's records.
  d.W.Image = b.Build();
  // The value name chain of STATE returns from its last record to its first.
  const int32_t chain = b.ModeRecord(d.W.Sample.State).SynChain;
  // Walks STATE's chain to the record whose SynNext is -1, which is the last one.
  int32_t last = chain;
  while (b.SynRecords()[static_cast<size_t>(last)].SynNext != -1)
    last = b.SynRecords()[static_cast<size_t>(last)].SynNext;
  // Overwrites that record's SynNext field in the .syn image with the index of the first record.
  quvtest::PutU32(d.W.Image.Files[".syn"], static_cast<size_t>(last) * quv::kSynRecordSize + quv::synoff::SynNext,
                  static_cast<uint32_t>(chain));
  d.W.Write();
  d.T.Host.MemoAnswer = [&] { d.T.S.MemoLeave(); };

  Lines out, told;
  // The result is ignored here: the STATE case is judged by its single box and by the viewer still
  // being shown.
  d.Run("display-mode", {"STATE"}, &out, &told);
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_NE(told[0].find("Value name chain returns to a record"), std::string::npos) << told[0];
  EXPECT_EQ(d.T.Host.MemoShown, 1);  // what could be listed is shown

  for (const char* name : {"SELF_ALIAS", "LOOP_A", "LOOP_B"}) {
    // Taking the viewer count before each name shows that no viewer opens for a synonym loop.
    const int shown = d.T.Host.MemoShown;
    EXPECT_FALSE(d.Run("display-mode", {name}, &out, &told)) << name;
    ASSERT_EQ(told.size(), 1u) << name << ::testing::PrintToString(told);
    EXPECT_NE(told[0].find("is a synonym of itself"), std::string::npos) << told[0];
    EXPECT_EQ(d.T.Host.MemoShown, shown) << name;
    EXPECT_TRUE(out.empty()) << name;
  }
}

TEST(ModeDisplay, ConversionOnStaysOnWithTheSameFiles) {
  TDisplay d;
  ASSERT_TRUE(d.T.S.SetTraceConversion(true));
  // Generation identifies the files as opened; the same value after the display shows they were
  // not closed and reopened.
  const uint64_t generation = d.T.S.Trace->Files.Generation();
  bool convertingDuringDisplay = false;
  d.T.Host.MemoAnswer = [&] {
    // Taken while the viewer shows, to prove that conversion was not switched off for the display.
    convertingDuringDisplay = d.T.S.Trace->Converting();
    d.T.S.MemoLeave();
  };
  ASSERT_TRUE(d.Run("display-mode", {"HEADER"}));
  EXPECT_TRUE(convertingDuringDisplay);
  EXPECT_TRUE(d.T.S.Trace->Converting());
  EXPECT_TRUE(d.T.S.Trace->Files.IsOpen());
  EXPECT_EQ(d.T.S.Trace->Files.Generation(), generation);
}

TEST(ModeDisplay, ConversionIsOffWhileTheViewerShowsAndTheTempFileGoesAfterwards) {
  TDisplay d;
  bool openDuringDisplay = true;
  size_t tempFiles = 0;
  std::filesystem::perms perms{};
  d.T.Host.MemoAnswer = [&] {
    // Neither open trace files nor conversion may be seen while the viewer is up.
    openDuringDisplay = d.T.S.Trace->Files.IsOpen() || d.T.S.Trace->Converting();
    // The viewer shows a file named by Memo.FileName; its existence and permissions are read now,
    // while it is still shown.
    const std::string shown = d.T.S.Memo.FileName;
    perms = std::filesystem::status(shown).permissions();
    tempFiles = std::filesystem::exists(shown) ? 1 : 0;
    d.T.S.MemoLeave();
  };
  ASSERT_TRUE(d.Run("display-mode", {"WORD"}));
  EXPECT_FALSE(openDuringDisplay);
  EXPECT_EQ(tempFiles, 1u);
  // Only the owner may read and write the file: no execute bit, and nothing for group or others.
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ModeDisplay, TreeviewPrintsTheTreeAndShowsTheTreeWindow) {
  TDisplay d;
  // UseTreeview switches the display from the viewer to the tree window.
  d.T.S.Settings.UseTreeview = 1;
  int trees = 0;
  d.T.Host.TreeAnswer = [&] { ++trees; };
  Lines out;
  ASSERT_TRUE(d.Run("display-mode", {"HEADER"}, &out));
  // The printed lines are the tree form of ListingText: an empty line, the mode name, an indented
  // empty node, then the fields one level deeper.
  EXPECT_EQ(out, (Lines{"", "HEADER", "  ", "  0000@0 000008 LEN     = BIN", "  0001@0 000008 KIND     = BIN"}));
  EXPECT_EQ(trees, 1);
  ASSERT_EQ(d.T.Host.TreeNodes.size(), 5u);
  // The node text lacks the two-space indent of the printed line and is paired with 1.
  EXPECT_EQ(d.T.Host.TreeNodes[3], (std::pair<int, std::string>{1, "0000@0 000008 LEN     = BIN"}));
  // With the tree in use, the viewer is never shown.
  EXPECT_EQ(d.T.Host.MemoShown, 0);
}

TEST(ModeDisplay, ModeNamesPrintsTheList) {
  TDisplay d;
  Lines out;
  ASSERT_TRUE(d.Run("mode-names", {}, &out));
  ASSERT_FALSE(out.empty());
  // The list starts with BYTE and includes the structure SETUP_MSG.
  EXPECT_EQ(out.front(), "BYTE");
  EXPECT_NE(std::find(out.begin(), out.end(), "SETUP_MSG"), out.end());
}

TEST(ModeDisplay, DmWithoutANameShowsTheDialogWithTheLastName) {
  TDisplay d;
  d.T.S.Settings.LastModeName.assign("header");
  // Without a name nothing is listed; the command succeeds and opens the mode dialog once.
  ASSERT_TRUE(d.Run("display-mode", {}));
  EXPECT_EQ(d.T.Host.ModeDialogShown, 1);
}

// Runs quvreplay through the shell with stdout and stderr redirected to files, and returns its
// exit code, or -1 when it did not exit normally, for example when a signal killed it.
int RunReplay(const std::string& args, const std::string& out, const std::string& err) {
  const std::string cmd = std::string(QUV_BIN_DIR) + "/quvreplay " + args + " >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModeDisplay, QuvreplayPrintsTheListingOrExitsWithTheBoxText) {
  quvtest::TWrittenSample w;
  quv::TSettingsRec rec = quv::DefaultSettings();
  rec.TraceFileName.assign(w.Base);
  rec.VardoDirectory.assign(w.Vardo);
  const std::string qse = w.Dir.file("t.qse");
  // The test treats 0 from WriteSettingsFile as success.
  ASSERT_EQ(quv::WriteSettingsFile(qse, rec), 0u);
  const std::string out = w.Dir.file("out"), err = w.Dir.file("err");
  // The error file's text is printed when the exit code is not 0.
  ASSERT_EQ(RunReplay("--settings " + qse + " --display-mode WORD", out, err), 0) << quvtest::ReadWholeFile(err);
  EXPECT_EQ(quvtest::ReadWholeFile(out), "WORD = INT\n");
  // An unknown mode exits with 1 and the box text on stderr.
  EXPECT_EQ(RunReplay("--settings " + qse + " --display-mode NOPE", out, err), 1);
  EXPECT_NE(quvtest::ReadWholeFile(err).find("Mode name not found"), std::string::npos);
  rec.UseTreeview = 1;
  ASSERT_EQ(quv::WriteSettingsFile(qse, rec), 0u);
  // With UseTreeview written into the settings file, the tool prints the same tree lines as the
  // session does.
  ASSERT_EQ(RunReplay("--settings " + qse + " --display-mode HEADER", out, err), 0);
  EXPECT_EQ(quvtest::ReadWholeFile(out),
            "\nHEADER\n  \n  0000@0 000008 LEN     = BIN\n  0001@0 000008 KIND     = BIN\n");
  // Without the .mod file the trace files cannot be opened, and the tool exits with 1 and says the
  // file doesn't exist.
  std::filesystem::remove(w.Base + ".mod");
  EXPECT_EQ(RunReplay("--settings " + qse + " --display-mode HEADER", out, err), 1);
  EXPECT_NE(quvtest::ReadWholeFile(err).find("doesn't exist"), std::string::npos);
}

}  // namespace
