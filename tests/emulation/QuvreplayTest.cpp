// quvreplay as its users run it: arguments, exit codes, the printed screen
// and buffer, the cursor line, the replies file, standard input, a settings
// file and a background file loaded first.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "settings/SettingsFile.h"
#include "support/TempDir.h"

namespace {

// Exit stays -1 unless the child exited normally; Out and Err hold everything the run wrote to
// standard output and standard error.
struct Result {
  int Exit = -1;
  std::string Out, Err;
};

// Each test gets its own TempDir, and Run and Input keep every input, output and error file inside
// it.
class Quvreplay : public ::testing::Test {
 protected:
  quvtest::TempDir Dir;

  // Runs quvreplay with shell-quoted arguments (the tests' own names only).
  Result Run(const std::string& args, const std::string& stdinFile = "/dev/null") {
    // The capture files have fixed names, so each Run replaces the previous run's captures; a test
    // compares the Result returned by each run, never the files.
    const std::string out = Dir.file("out"), err = Dir.file("err");
    // The command goes through the shell, with args pasted unquoted. Standard input comes from
    // stdinFile, which is /dev/null by default, so a "-" argument reads an empty stream unless the
    // test passes a file.
    const std::string cmd =
        std::string(QUV_BIN_DIR) + "/quvreplay " + args + " <" + stdinFile + " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    Result r;
    // std::system returns a wait status. If the child died by a signal, WIFEXITED is false and
    // Exit becomes -1, a value no test expects.
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = quvtest::ReadWholeFile(out);
    r.Err = quvtest::ReadWholeFile(err);
    return r;
  }
  // Returns the file's full path, so the result can go straight into Run's argument string.
  std::string Input(const std::string& name, const std::string& bytes) {
    quvtest::WriteWholeFile(Dir.file(name), bytes);
    return Dir.file(name);
  }
};

// Builds the expected 24-row screen dump, one newline after each row; rows the vector lacks are
// blank, and rows past 24 are dropped. For example, Screen({"Hello"}) is "Hello\n" followed by 23
// "\n".
std::string Screen(const std::vector<std::string>& rows) {
  std::string s;
  for (int r = 0; r < 24; ++r) s += (r < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r)] : "") + "\n";
  return s;
}

}  // namespace

TEST_F(Quvreplay, BadArgumentsGiveUsageAndExitTwo) {
  // Each set of arguments is wrong in a different way: no arguments, an unknown option, an unknown
  // emulation, --settings or --replies without a value, and --screen given with --buffer. Every
  // one must print usage on standard error and nothing on standard output.
  for (const char* args : {"", "--bogus x", "--emulation vt999 x", "--settings", "--screen --buffer x", "--replies"}) {
    const Result r = Run(args);
    EXPECT_EQ(r.Exit, 2) << args;
    EXPECT_NE(r.Err.find("usage: quvreplay"), std::string::npos) << args;
    EXPECT_TRUE(r.Out.empty()) << args;
  }
}

TEST_F(Quvreplay, UnreadableInputIsNamedAndExitsOne) {
  // Both a missing input file and a missing settings file exit 1 and name the file. The settings
  // case has a real input, so only the settings path can be at fault.
  const Result r = Run(Dir.file("missing.bin"));
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("missing.bin"), std::string::npos);
  const Result s = Run("--settings " + Dir.file("none.qse") + " " + Input("a", "x"));
  EXPECT_EQ(s.Exit, 1);
  EXPECT_NE(s.Err.find("none.qse"), std::string::npos);
}

TEST_F(Quvreplay, PrintsScreenCursorAndReplies) {
  // The two trailing spaces after Hello are trimmed from the dump. ESC[3;4H puts X at row 3,
  // column 4, behind three spaces, which leaves the cursor at column 5, row 3. ESC[6n then asks
  // for a position report.
  const std::string in = Input("in.bin", "Hello  \r\nWorld\x1b[3;4HX\x1b[6n");
  const Result r = Run("--screen --cursor --replies " + Dir.file("rep") + " " + in);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // The cursor line gives the column before the row, while the reply below gives the row first, in
  // three-digit fields.
  EXPECT_EQ(r.Out, Screen({"Hello", "World", "   X"}) + "cursor 5 3\n");
  EXPECT_EQ(quvtest::ReadWholeFile(Dir.file("rep")), "\x1b[003;005R");
}

TEST_F(Quvreplay, BufferKeepsScrolledLinesAndInputsFollowEachOther) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  // Thirty "line N\r\n" lines are cut at byte 40 into two files, with an empty standard input
  // ("-") read between them. The output must match one unbroken stream, so the line cut at byte 40
  // must join up across the files.
  const std::string a = Input("a.bin", text.substr(0, 40)), b = Input("b.bin", text.substr(40));
  const Result r = Run(a + " - " + b, Input("mid.bin", ""));
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // 24 blank rows, then 30 lines: seven line feeds scrolled the screen.
  std::string want;
  for (int i = 1; i <= 30; ++i) want += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(r.Out, want + "\n");  // and the empty row of the cursor
}

TEST_F(Quvreplay, StandardInputAndTerminalTypes) {
  const std::string in = Input("csi.bin",
                               "\x9b"
                               "2;3HX");
  // KESTAL shows 0x9B as a character; VT220 takes it as CSI.
  Result k = Run("--screen -", in);
  // Only the first 8 bytes are compared: the byte shown as a character, "2;3HX", the newline
  // ending row 1 and the empty row 2. No cursor move took place.
  EXPECT_EQ(k.Out.substr(0, 8),
            "\x9b"
            "2;3HX\n\n");
  Result v = Run("--screen --emulation vt220 -", in);
  // X is on row 2, column 3, the position that 2;3H names.
  EXPECT_EQ(v.Out, Screen({"", "  X"}));
  // A settings file chooses the type too.
  quv::TSettingsRec rec = quv::DefaultSettings();
  rec.Emulation = quv::etVT220;
  ASSERT_EQ(quv::WriteSettingsFile(Dir.file("vt.qse"), rec), 0u);
  // No --emulation is given, so the VT220 result can only come from the settings file.
  Result s = Run("--screen --settings " + Dir.file("vt.qse") + " " + in);
  EXPECT_EQ(s.Exit, 0) << s.Err;
  EXPECT_EQ(s.Out, Screen({"", "  X"}));
}

TEST_F(Quvreplay, LoadsABackgroundFileFirst) {
  const std::string sbf = Input("day.sbf", "saved one\r\nsaved two\r\n");
  const Result only = Run("--load " + sbf);
  EXPECT_EQ(only.Exit, 0) << only.Err;
  // The expected text is the two saved lines followed by 24 blank screen rows.
  EXPECT_EQ(only.Out, "saved one\nsaved two\n" + std::string(24, '\n'));
  const Result more = Run("--load " + sbf + " " + Input("x", "new"));
  // Once the input is replayed after the load, "new" fills the first screen row, leaving 23 blank
  // rows.
  EXPECT_EQ(more.Out, "saved one\nsaved two\nnew\n" + std::string(23, '\n'));
  // A missing background file exits 1, like a missing input.
  EXPECT_EQ(Run("--load " + Dir.file("nope.sbf")).Exit, 1);
}

TEST_F(Quvreplay, SettingsFileTakesItsMapAndLocalEchoAsTheWindowDoes) {
  // TN3270 with the map the settings name: host codes show translated.
  quv::TSettingsRec tn = quv::DefaultSettings();
  tn.Emulation = 3;
  // The map path is stored in the settings file, so quvreplay must open the map itself.
  tn.EBCDICMapFileName.assign(QUV_FIXTURE_DIR "/net/cp037.qma");
  ASSERT_EQ(quv::WriteSettingsFile(Dir.file("tn.qse"), tn), 0u);
  const Result mapped = Run("--screen --settings " + Dir.file("tn.qse") + " " + Input("ebcdic", "\xC8\xC9"));
  EXPECT_EQ(mapped.Exit, 0) << mapped.Err;
  // The two host codes must show as "HI"; only the first row is compared.
  EXPECT_EQ(mapped.Out.substr(0, 3), "HI\n");

  // Local echo as set: the terminal's reply to a device attributes request
  // shows on the screen, as it does in the window.
  quv::TSettingsRec echo = quv::DefaultSettings();
  echo.Emulation = 1;
  echo.LocalEcho = 1;
  ASSERT_EQ(quv::WriteSettingsFile(Dir.file("echo.qse"), echo), 0u);
  const Result echoed =
      Run("--screen --replies " + Dir.file("r") + " --settings " + Dir.file("echo.qse") + " " + Input("da", "\x1b[c"));
  EXPECT_EQ(echoed.Exit, 0) << echoed.Err;
  const std::string reply = quvtest::ReadWholeFile(Dir.file("r"));
  ASSERT_FALSE(reply.empty());
  // The reply is looked for on the screen only from its third byte on, so its first two bytes need
  // not appear there as they were sent.
  EXPECT_NE(echoed.Out.find(reply.substr(2)), std::string::npos) << echoed.Out;
}

TEST_F(Quvreplay, HelpAndVersion) {
  const Result help = Run("--help");
  EXPECT_EQ(help.Exit, 0);
  EXPECT_NE(help.Out.find("usage: quvreplay"), std::string::npos);
  const Result version = Run("--version");
  EXPECT_EQ(version.Exit, 0);
  // The version line is compared exactly, including its newline.
  EXPECT_EQ(version.Out, "quvreplay 0.46\n");
}

TEST_F(Quvreplay, TraceWithoutTraceFilesSaysWhyAndExitsOne) {
  // The default settings name no trace file set.
  const Result r = Run("--trace " + Input("dump", "00119 header\r\n"));
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("No trace file specified"), std::string::npos) << r.Err;
  // The failure must happen before anything is written to standard output.
  EXPECT_TRUE(r.Out.empty());
}

TEST_F(Quvreplay, AttributesFollowEachLineInTheConfiguredColours) {
  quv::TSettingsRec rec = quv::DefaultSettings();
  rec.Emulation = 1;
  rec.ForegroundColor = quv::clWhite;
  rec.BackgroundColor = 0xFF0000;  // blue, as 0x00BBGGRR
  ASSERT_EQ(quv::WriteSettingsFile(Dir.file("blue.qse"), rec), 0u);
  const Result r =
      Run("--screen --attributes --settings " + Dir.file("blue.qse") + " " + Input("in", "ab\x1b[31mc\r\n"));
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // After each row comes a tab-led line of column runs. Columns 1-2 are in the configured white on
  // blue, and column 3 is in the red set by SGR 31 on the same blue. Colours print as #RRGGBB, so
  // the 0x00BBGGRR value 0xFF0000 shows as #0000FF.
  std::string expected = "abc\n\t1-2 fg=#FFFFFF bg=#0000FF; 3-3 fg=#FF0000 bg=#0000FF\n";
  // Rows 2 to 24 are empty, so each gives an empty text line and a tab with no runs.
  for (int row = 2; row <= 24; ++row) expected += "\n\t\n";
  EXPECT_EQ(r.Out, expected);
}

// The text of an exported page: tags removed, entities read back.
std::vector<std::string> HtmlText(const std::string& html) {
  const size_t from = html.find("<pre>"), to = html.find("</pre>");
  // Only the text between the first <pre> and the first </pre> is read; 5 is the length of
  // "<pre>".
  std::string body = html.substr(from + 5, to - from - 5), text;
  bool inTag = false;
  // Every character from a '<' through the next '>' is dropped, so the markup that colours runs
  // leaves no trace in the text.
  for (char c : body) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') inTag = false;
  }
  // &amp; is undone last, so "&amp;lt;" ends as "&lt;" rather than "<", and each entity is undone
  // exactly once.
  for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, entity.size(), c);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline is dropped, the same way the test splits the --buffer output, so
  // both sides are compared line by line.
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

TEST_F(Quvreplay, HtmlTextIsTheBufferText) {
  std::string in;
  for (int i = 1; i <= 40; ++i)
    in += "line " + std::to_string(i) + " <b>&amp;\"x\"</b> \x1b[" + std::to_string(30 + i % 8) + "mcolour\x1b[0m\r\n";
  in += "\x1b[7m  \x1b[0m last";
  const std::string input = Input("in", in);
  const Result buffer = Run("--buffer " + input);
  ASSERT_EQ(buffer.Exit, 0) << buffer.Err;
  // The same input runs twice: plain --buffer gives the reference text, and --html writes the
  // page, whose text must match it line for line.
  const Result html = Run("--buffer --html " + Dir.file("b.html") + " " + input);
  ASSERT_EQ(html.Exit, 0) << html.Err;
  std::vector<std::string> expected;
  size_t start = 0;
  for (size_t nl = buffer.Out.find('\n'); nl != std::string::npos; nl = buffer.Out.find('\n', start)) {
    expected.push_back(buffer.Out.substr(start, nl - start));
    start = nl + 1;
  }
  EXPECT_EQ(HtmlText(quvtest::ReadWholeFile(Dir.file("b.html"))), expected);
  // More than 40 lines means the scrolled lines are exported too, not only the 24 screen rows.
  EXPECT_GT(expected.size(), 40u);

  // The path lies under a directory that does not exist, so the page cannot be written; the run
  // exits 1 and names the file.
  const Result unwritable = Run("--html " + Dir.file("missing/dir/x.html") + " " + input);
  EXPECT_EQ(unwritable.Exit, 1);
  EXPECT_NE(unwritable.Err.find("x.html"), std::string::npos) << unwritable.Err;
}

TEST_F(Quvreplay, MiniTraceAndErrorConversionFromTheCommandLine) {
  // --mini: a word line of the monitor's trace buffer becomes its record.
  std::string line = " WOR 1000:0000";
  // The word line is " WOR 1000:0000" padded to 18 columns, followed by eight four-digit hex
  // words.
  line.resize(18, ' ');
  line += "FFF6 0042 FFFF 0000 0000 0000 0000 0000\r\n";
  const Result mini = Run("--mini " + Input("capture", line + "switch>\r\n"));
  EXPECT_EQ(mini.Exit, 0) << mini.Err;
  // The record must be directly followed by the next capture line, passed through unchanged.
  EXPECT_NE(mini.Out.find("   SEND BY NA = H'0042 LOCAL\nswitch>\n"), std::string::npos) << mini.Out;
  // --error-conversion needs VDNF.ERR: the file is named, exit 1.
  const Result ce = Run("--error-conversion " + Input("dump", "00119 header\r\n"));
  EXPECT_EQ(ce.Exit, 1);
  EXPECT_NE(ce.Err.find("VDNF.ERR"), std::string::npos) << ce.Err;
  EXPECT_TRUE(ce.Out.empty());
}
