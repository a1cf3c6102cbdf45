// The control socket's requests as the session answers them, on the
// headless host: framing, key names, commands with their boxes answered.
#include <gtest/gtest.h>

#include "engine/KeyNames.h"
#include "platform/ControlServer.h"
#include "session/Control.h"
#include "session/HeadlessTerminal.h"
#include "support/TempDir.h"

using namespace quv;

namespace {

// Wires a session to a reply host and starts it headless. Ask passes request fields to the
// handler, and Out keeps the texts of answer lines with one tag: 'O' by default, 'E' for error
// lines.
struct Headless {
  TReplyHost Host;
  TSession S{Host};
  Headless() { S.StartHeadless(); }
  TControlAnswer Ask(std::vector<std::string> fields) { return HandleControlRequest(S, fields); }
  std::vector<std::string> Out(const TControlAnswer& a, char tag = 'O') {
    std::vector<std::string> lines;
    for (const auto& [t, text] : a.Lines)
      if (t == tag) lines.push_back(text);
    return lines;
  }
};

}  // namespace

TEST(ControlFraming, FieldsRoundTripThroughTheEscapes) {
  const std::string cases[] = {"plain",       "tab\there",        "50% done", "cr\rlf\n", std::string("nul\0x", 5),
                               "\x7f\x1b[1m", "latin-1 \xe9\xff", ""};
  for (const std::string& c : cases) {
    const std::string escaped = EscapeField(c);
    // Escaped fields must contain no tab, CR or LF, and unescaping must restore each case exactly,
    // including NUL, high bytes and the empty string.
    EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos) << escaped;
    EXPECT_EQ(UnescapeField(escaped), c);
  }
  // Tab becomes %09 and the percent sign itself %25, so a literal % is never read as an escape.
  EXPECT_EQ(EscapeField("a\tb%"), "a%09b%25");
  // Readers take %XX for any byte and leave a stray % alone.
  EXPECT_EQ(UnescapeField("%41%7e%"), "A~%");
  // Lowercase hex digits are accepted, and an escape with fewer than two digits is kept as
  // written.
  EXPECT_EQ(UnescapeField("%4"), "%4");
  // The request is split at tabs first and each field is unescaped afterwards, so an escaped tab
  // stays inside its field.
  EXPECT_EQ(SplitRequest("run\tyes\t0\topen-settings\ta%09b"),
            (std::vector<std::string>{"run", "yes", "0", "open-settings", "a\tb"}));
}

TEST(ControlKeys, NamesGiveTheRecordsOfTheKeyboard) {
  struct Case {
    const char* Name;
    bool Virtual, Numeric;
    uint16_t Code;
    uint8_t Shift;
  };
  const Case cases[] = {
      {"F1", true, false, vk::F1, 0},
      {"Ctrl+Shift+F3", true, false, static_cast<uint16_t>(vk::F1 + 2), ks::Ctrl | ks::Shift},
      {"Alt+F10", true, false, static_cast<uint16_t>(vk::F1 + 9), ks::Alt},
      {"PageUp", true, false, vk::Prior, 0},
      {"Delete", true, false, vk::Delete, 0},
      {"Break", true, false, vk::Cancel, ks::Ctrl},
      {"KP7", false, true, static_cast<uint16_t>(vk::Numpad0 + 7), 0},
      {"KPEnter", false, true, vk::Return, 0},
      {"Enter", false, false, 13, 0},
      {"Esc", false, false, 27, 0},
      {"Ctrl+C", false, false, 3, ks::Ctrl},
      {"Ctrl+[", false, false, 27, ks::Ctrl},
      {"Shift+a", false, false, 'A', ks::Shift},
      {"+", false, false, '+', 0},
      {"Shift++", false, false, '+', ks::Shift},
      {"x", false, false, 'x', 0},
  };
  // Each name must give exactly one record with the expected kind, code and shift state. For
  // example, Ctrl+Shift+F3 is F1 plus 2 with Ctrl and Shift, Ctrl+C is code 3, Shift+a is 'A', and
  // Break is Cancel with Ctrl.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = KeyRecordsOf(c.Name);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].IsVirtual, c.Virtual);
    EXPECT_EQ((*r)[0].IsNumeric, c.Numeric);
    EXPECT_EQ((*r)[0].Code, c.Code);
    EXPECT_EQ((*r)[0].Shift, c.Shift);
  }
  // F0 and F25, unknown modifiers or names, a dangling modifier, two characters and a control byte
  // all give no value.
  for (const char* bad : {"", "F25", "F0", "Hyper+F1", "PgUpp", "Ctrl+", "ab", "\x01"}) {
    EXPECT_FALSE(KeyRecordsOf(bad).has_value()) << bad;
  }
  // Alt belongs to the menus except with F10.
  ASSERT_TRUE(KeyRecordsOf("Alt+x").has_value());
  // Alt with a plain character parses, unlike an invalid name, but it yields an empty list of
  // records.
  EXPECT_TRUE(KeyRecordsOf("Alt+x")->empty());
}

TEST(ControlRequests, CommandsStatusScreenAndBadRequests) {
  Headless h;
  // Each listing line is a name, its enabled state and its toggle value, with '-' for commands
  // that are not toggles. On a fresh session disconnect-network is the disabled one among these.
  const TControlAnswer commands = h.Ask({"commands"});
  EXPECT_EQ(commands.Code, 0);
  const std::vector<std::string> lines = h.Out(commands);
  for (const char* line :
       {"connect-network\tenabled\t-", "disconnect-network\tdisabled\t-", "scroll-back\tenabled\toff",
        "debug\tenabled\toff", "reset-terminal\tenabled\t-", "print\tenabled\t-"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }

  const std::vector<std::string> status = h.Out(h.Ask({"status"}));
  EXPECT_EQ(status, (std::vector<std::string>{"connection: none", "emulation: kestal", "columns: 80", "lines: 24",
                                              "log: off", "conv: off", "mini: off", "transfer: none", "pads: off"}));

  FeedReceived(h.S, reinterpret_cast<const uint8_t*>("\x1b[?2hline one\r\n"), 15);
  // The host's CSI ? 2 h switched VT52 mode on.
  EXPECT_EQ(h.Out(h.Ask({"status"}))[1], "emulation: vt52");
  const TControlAnswer screen = h.Ask({"screen", "0", "1"});
  const std::vector<std::string> rows = h.Out(screen);
  ASSERT_EQ(rows.size(), 25u);
  // After "line one\r\n" the answer holds 25 lines, and the last one is the cursor line.
  EXPECT_EQ(rows.back(), "cursor 1 2");

  struct Bad {
    std::vector<std::string> Fields;
    int Code;
  };
  // An unknown request or command, an unknown word in the second field, too few fields and a bad
  // key name all answer code 2 with at least one error line.
  const Bad bad[] = {
      {{"frobnicate"}, 2},
      {{""}, 2},
      {{"run", "yes", "0", "no-such-command"}, 2},
      {{"run", "maybe", "0", "about"}, 2},
      {{"run", "yes"}, 2},
      {{"key"}, 2},
      {{"key", "Up", "Hyper+Q"}, 2},
      {{"type", "1"}, 2},
  };
  for (const Bad& b : bad) {
    const TControlAnswer a = h.Ask(b.Fields);
    EXPECT_EQ(a.Code, b.Code) << b.Fields[0];
    EXPECT_FALSE(h.Out(a, 'E').empty()) << b.Fields[0];
  }
}

TEST(ControlRequests, RunAnswersBoxesWithoutShowingThem) {
  Headless h;
  quvtest::TempDir dir;
  // An error box: its text on standard error, the run failed.
  const TControlAnswer missing = h.Ask({"run", "yes", "0", "open-settings", dir.file("missing.qse")});
  // The failed open answers code 1 with exactly one error line, and that line names the file.
  EXPECT_EQ(missing.Code, 1);
  ASSERT_EQ(h.Out(missing, 'E').size(), 1u);
  EXPECT_NE(h.Out(missing, 'E')[0].find("missing.qse"), std::string::npos);
  EXPECT_TRUE(h.Host.Messages.empty());  // nothing reached the view

  // A command that is not enabled is refused; a toggle takes on/off.
  EXPECT_EQ(h.Ask({"run", "default", "0", "disconnect-network"}).Code, 1);
  EXPECT_EQ(h.Ask({"run", "default", "0", "scroll-back", "on"}).Code, 0);
  EXPECT_TRUE(h.S.Engine.ScrollBackMode);
  // Switching scroll-back on through control sets the engine flag and also makes the host show its
  // scroll-back view.
  EXPECT_TRUE(h.Host.ScrollBackShown);
  EXPECT_EQ(h.Ask({"run", "default", "0", "scroll-back", "off"}).Code, 0);
  EXPECT_FALSE(h.S.Engine.ScrollBackMode);
  EXPECT_EQ(h.Ask({"run", "default", "0", "scroll-back", "sideways"}).Code, 1);

  // Settings saved and opened again through their commands.
  h.S.Settings.Emulation = 2;
  EXPECT_EQ(h.Ask({"run", "default", "0", "save-settings", dir.file("vt220")}).Code, 0);
  h.S.Settings.Emulation = 0;
  // Saved under a bare name and opened again as vt220.QSE, which succeeds. Emulation coming back
  // as 2 shows the file's content was read, since it had been reset to 0.
  EXPECT_EQ(h.Ask({"run", "default", "0", "open-settings", dir.file("vt220.QSE")}).Code, 0);
  EXPECT_EQ(h.S.Settings.Emulation, 2);
}

TEST(ControlServerRules, OnlyTheOwnerGetsIn) {
  // A peer is admitted only when its user id equals the owner's, so even id 0 is refused.
  EXPECT_TRUE(TControlServer::PeerAllowed(1000, 1000));
  EXPECT_FALSE(TControlServer::PeerAllowed(1001, 1000));
  EXPECT_FALSE(TControlServer::PeerAllowed(0, 1000));
}
