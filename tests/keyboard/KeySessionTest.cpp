// The keyboard map, soft keys and answerback in the assembled session: the
// keymap window's OK, the definition dialogs, the map named by a settings
// file, and the bytes a key sends.
#include <gtest/gtest.h>

#include "session/Session.h"
#include "settings/SettingsFile.h"
#include "support/TempDir.h"

using namespace quv;
using quvtest::TempDir;

namespace {

// A headless host whose serial line is open and keeps what is written; its
// dialogs answer as the test says.
struct TKeysHost : THeadlessHost, IMessagePrompt {
  std::string Sent;
  std::optional<std::string> Chosen;
  std::vector<std::string> Captions;
  std::function<bool(std::vector<std::string>&)> Dialog;
  int Answer = mr::Ok;

  TKeysHost() { Answers = this; }
  bool SerialIsOpen() override { return true; }
  uint32_t SerialWrite(uint8_t b) override {
    Sent.push_back(static_cast<char>(b));
    return 0;
  }
  std::vector<std::string> Messages;
  int ShowMessage(const TMessageBox& box) override {
    Messages.push_back(box.Text);
    return Answer;
  }
  std::optional<std::string> ChooseFile(TFileChoice, const std::string& title, const std::string&,
                                        const std::string&) override {
    Captions.push_back(title);
    return Chosen;
  }
  bool EditSoftKeys(const std::string& caption, std::vector<std::string>& texts) override {
    Captions.push_back(caption);
    return Dialog ? Dialog(texts) : false;
  }
};

TKeyEvent Key(uint16_t code, uint8_t shift = 0, bool isVirtual = false) {
  TKeyEvent k;
  k.Code = code;
  k.Shift = shift;
  k.IsVirtual = isVirtual;
  return k;
}

struct KeySession : ::testing::Test {
  TempDir Dir;
  TKeysHost Host;
  TSession S{Host};
  void SetUp() override {
    S.StartHeadless();
    S.Settings.NewLine = 0;
    S.Settings.LocalEcho = 0;
  }
};

}  // namespace

TEST_F(KeySession, KeymapWindowOkSavesWhenAskedAndMakesTheListActive) {
  const std::vector<std::string> lines = {"vk_VirtualKey VK_F5[74]#(1B)(78)#<027>x", "[[5B]#(7B)#{"};
  Host.Chosen = Dir.file("mine");
  S.KeyMapWindowOk(lines);
  // The default extension is added; the settings name the file.
  EXPECT_EQ(quvtest::ReadWholeFile(Dir.file("mine.QKM")), lines[0] + "\r\n" + lines[1] + "\r\n");
  EXPECT_EQ(S.Settings.KeymapFileName.str(), Dir.file("mine.QKM"));
  ASSERT_EQ(S.KeyMapList.size(), 2u);
  S.Key(Key(vk::F1 + 4, 0, true));
  S.Key(Key('['));
  EXPECT_EQ(Host.Sent, "\x1bx{");

  // Cancel on the question: nothing is written, the list still becomes active.
  Host.Answer = mr::Cancel;
  Host.Captions.clear();
  Host.Sent.clear();
  S.KeyMapWindowOk({"a[61]#(62)#b"});
  EXPECT_TRUE(Host.Captions.empty());
  EXPECT_EQ(quvtest::ReadWholeFile(Dir.file("mine.QKM")), lines[0] + "\r\n" + lines[1] + "\r\n");
  S.Key(Key('a'));
  S.Key(Key(vk::F1 + 4, 0, true));  // F5 on KESTAL: soft key 5, empty
  EXPECT_EQ(Host.Sent, "b");
}

TEST_F(KeySession, ASettingsFileLoadsItsKeymapAndTheWindowShowsItsLines) {
  quvtest::WriteWholeFile(Dir.file("f.qkm"), "vk_VirtualKey p[70]#(41)#A\r\n");
  TSettingsRec rec = S.Settings;
  rec.KeymapFileName.assign(Dir.file("f.qkm"));
  ASSERT_EQ(WriteSettingsFile(Dir.file("s.qse"), rec), 0u);
  S.OpenSettingsFile(Dir.file("s.qse"));
  ASSERT_EQ(S.KeyMapList.size(), 1u);
  // The window lists virtual keys by name.
  EXPECT_EQ(S.KeyMapLines(TLineForm::List), std::vector<std::string>{"vk_VirtualKey VK_F1[70]#(41)#A"});
  S.Key(Key(vk::F1, 0, true));
  EXPECT_EQ(Host.Sent, "A");
  // Load from the window: the file chosen becomes the active map.
  quvtest::WriteWholeFile(Dir.file("g.QKM"), "b[62]#(43)#C\r\n");
  Host.Chosen = Dir.file("g.QKM");
  const auto shown = S.KeyMapWindowLoad();
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, std::vector<std::string>{"b[62]#(43)#C"});
  EXPECT_EQ(S.Settings.KeymapFileName.str(), Dir.file("g.QKM"));
}

TEST_F(KeySession, DefinitionDialogsStoreOnOkOnly) {
  S.Settings.SoftKeyStrings[12].assign("old");
  Host.Dialog = [](std::vector<std::string>& t) {
    if (t.size() != 12) return false;
    t[0] = "new<CR>";
    t[11] = std::string(300, 'y');
    return true;
  };
  EXPECT_TRUE(S.Commands.Run("define-shift-soft-keys"));
  EXPECT_EQ(Host.Captions.back(), "Define Shift-Function Keys F1 to F12");
  EXPECT_EQ(S.Settings.SoftKeyStrings[12].str(), "new<CR>");
  EXPECT_EQ(S.Settings.SoftKeyStrings[23].str(), std::string(255, 'y'));
  // Cancel keeps the answerback.
  const std::string before = S.Settings.AnswerBack.str();
  Host.Dialog = [](std::vector<std::string>& t) {
    t[0] = "changed";
    return false;
  };
  EXPECT_FALSE(S.Commands.Run("define-answerback"));
  EXPECT_EQ(Host.Captions.back(), "Define Answer back string");
  EXPECT_EQ(S.Settings.AnswerBack.str(), before);
  Host.Dialog = [](std::vector<std::string>& t) {
    if (t.size() != 1) return false;
    t[0] = "<6>OK";
    return true;
  };
  EXPECT_TRUE(S.Commands.Run("define-answerback"));
  EXPECT_EQ(S.Settings.AnswerBack.str(), "<6>OK");
  // Soft keys and the answerback are sent by the ticks.
  EXPECT_TRUE(S.Commands.Run("softkey", {"13"}));
  for (int i = 0; i < 5; ++i) S.TimerTick();
  EXPECT_EQ(Host.Sent, "new\r");
  Host.Sent.clear();
  S.Engine.TerminalInput(5);  // ENQ
  for (int i = 0; i < 5; ++i) S.TimerTick();
  EXPECT_EQ(Host.Sent, "\x06OK");
  for (const char* bad : {"0", "37", "x"}) EXPECT_FALSE(S.Commands.Run("softkey", {bad})) << bad;
}

// A mapped escape sequence is a string: it does not cancel a soft key that
// is being sent, as Esc on its own does.
TEST_F(KeySession, AMappedEscapeSequenceDoesNotCancelButEscAloneDoes) {
  S.KeyMapList = {ParseLine("vk_VirtualKey VK_F5[74]#(1B)(78)#<027>x"), ParseLine("q[71]#(1B)#<027>")};
  S.Settings.SoftKeyStrings[0].assign("ab<P:50>cd");
  S.SoftKey(1);
  S.TimerTick();
  EXPECT_EQ(Host.Sent, "ab");
  S.Key(Key(vk::F1 + 4, 0, true));
  EXPECT_EQ(Host.Sent, "ab\x1bx");
  EXPECT_TRUE(S.Engine.Activities & act::StringSend);
  S.Key(Key('q'));
  EXPECT_EQ(Host.Sent, "ab\x1bx\x1b");
  EXPECT_FALSE(S.Engine.Activities & act::StringSend);
}

// The settings keep 80 characters of a file name: a longer name is not cut
// (it would name another file at the next start), the map is still used.
TEST_F(KeySession, AKeymapNameTooLongForTheSettingsIsNotCut) {
  S.Settings.KeymapFileName.assign("short.qkm");
  const std::string name = Dir.file(std::string(90, 'k') + ".QKM");
  quvtest::WriteWholeFile(name, "a[61]#(62)#b\r\n");
  EXPECT_TRUE(S.Commands.Run("keymap-load", {name}));
  EXPECT_EQ(S.Settings.KeymapFileName.str(), "short.qkm");
  EXPECT_EQ(S.KeyMapList.size(), 1u);
  EXPECT_TRUE(S.Commands.Run("keymap-save", {name}));
  EXPECT_EQ(S.Settings.KeymapFileName.str(), "short.qkm");
  // A missing file: reported, the map empty, the command refused.
  EXPECT_FALSE(S.Commands.Run("keymap-load", {Dir.file("none.qkm")}));
  EXPECT_TRUE(S.KeyMapList.empty());
}

// keymap-load reads only a regular keymap file: a device or a file that is
// far too large is refused with a message, the map stays empty and the
// settings keep the name they had.
TEST_F(KeySession, KeymapLoadRefusesWhatIsNoKeymapFile) {
  const std::string mine = Dir.file("mine.qkm");
  quvtest::WriteWholeFile(mine, "a[61]#(62)#b\r\n");
  const std::string big = Dir.file("big.qkm");
  quvtest::WriteWholeFile(big, std::string(2 * 1024 * 1024, 'x'));
  struct TCase {
    std::string Name, Message;
  };
  const TCase cases[] = {
      {"/dev/zero", "Keymap file /dev/zero is not a regular file; no keys are mapped."},
      {big, "Keymap file " + big + " is larger than 1048576 bytes; no keys are mapped."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(S.Commands.Run("keymap-load", {mine}));
    ASSERT_EQ(S.KeyMapList.size(), 1u);
    Host.Messages.clear();
    EXPECT_FALSE(S.Commands.Run("keymap-load", {c.Name}));
    EXPECT_TRUE(S.KeyMapList.empty());
    ASSERT_EQ(Host.Messages.size(), 1u);
    EXPECT_EQ(Host.Messages[0], c.Message);
    EXPECT_EQ(S.Settings.KeymapFileName.str(), mine);
  }
}

// A keymap file in the written form of Ctrl and Alt combinations maps the
// key: Ctrl+A (which types 1) sends the mapping, not 0x01. A malformed line
// does not stop the lines after it.
TEST_F(KeySession, CtrlLetterMappingsOfAFileReplaceTheKey) {
  const std::string name = Dir.file("ctrl.qkm");
  quvtest::WriteWholeFile(
      name, "vk_Ctrl VK_A[41]#(1B)(41)#<027>A\r\nnot a mapping line\r\nvk_Ctrl VK_B[42]#(1B)(42)#<027>B\r\n");
  Host.Messages.clear();
  ASSERT_TRUE(S.Commands.Run("keymap-load", {name}));
  EXPECT_TRUE(Host.Messages.empty());
  S.Key(Key(0x01, ks::Ctrl));
  S.Key(Key(0x02, ks::Ctrl));
  S.Key(Key(0x03, ks::Ctrl));
  EXPECT_EQ(Host.Sent,
            "\x1b"
            "A\x1b"
            "B\x03");
}
