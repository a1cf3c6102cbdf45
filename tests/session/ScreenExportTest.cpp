// The attribute runs and the HTML page of what the terminal shows, from
// host streams fed to the assembled session as quvreplay feeds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/HeadlessTerminal.h"
#include "session/ScreenExport.h"

namespace {

using quv::TPaintedLine;

struct TCase {
  const char* Name;
  int Emulation;
  std::string Stream;
  // The first screen rows as "text" then the runs line.
  std::vector<std::string> Rows;
};

// RowsOf builds a fresh session with the given emulation and configured colours, feeds the whole
// stream in one FeedReceived call and returns two strings per painted line: its text, then its
// runs as RunsText writes them. The defaults, black on white, are the colours that kBlackOnWhite
// spells out.
std::vector<std::string> RowsOf(int emulation, const std::string& stream, size_t count,
                                uint32_t fore = quv::clBlack, uint32_t back = quv::clWhite) {
  quv::TReplyHost host;
  quv::TSession s(host);
  s.Settings.Emulation = static_cast<uint8_t>(emulation);
  s.Settings.ForegroundColor = fore;
  s.Settings.BackgroundColor = back;
  s.Terminal.AcceptSettings();
  s.Terminal.Reset();
  quv::StartHeadlessTerminal(s);
  quv::FeedReceived(s, reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  std::vector<std::string> out;
  // Painted lines are taken from the top; the loop stops once count lines have given their pair.
  // For example, count 2 stops at four strings. A screen that paints fewer lines gives a shorter
  // vector, and the comparison fails.
  for (const TPaintedLine& line : quv::PaintedLines(s, true)) {
    if (out.size() >= 2 * count) break;
    out.push_back(line.Text);
    out.push_back(quv::RunsText(line.Runs));
  }
  return out;
}

// This is the runs text of the normal attribute under RowsOf's default colours. Most expected rows
// below are built from it.
const std::string kBlackOnWhite = "fg=#000000 bg=#FFFFFF";

// Each case is one host stream on a new session. Its Rows hold pairs, so Rows.size() / 2 is the
// number of lines compared; the KESTAL form feed case, with four strings, checks two rows. The
// case name is printed when a row differs.
TEST(ScreenExport, AttributeRunsOfHostStreams) {
  const TCase cases[] = {
      {"plain text is one run up to its last character", quv::etVT100, "Hello world",
       {"Hello world", "\t1-11 " + kBlackOnWhite}},
      {"a blank row in the normal attribute lists nothing", quv::etVT100, "\r\n", {"", "\t"}},
      {"each foreground colour", quv::etVT100,
       "\x1b[30mk\x1b[31mr\x1b[32mg\x1b[33my\x1b[34mb\x1b[35mm\x1b[36mc\x1b[37mw",
       {"krgybmcw",
        "\t1-1 fg=#000000 bg=#FFFFFF; 2-2 fg=#FF0000 bg=#FFFFFF; 3-3 fg=#008000 bg=#FFFFFF; "
        "4-4 fg=#FFFF00 bg=#FFFFFF; 5-5 fg=#0000FF bg=#FFFFFF; 6-6 fg=#800080 bg=#FFFFFF; "
        "7-7 fg=#000080 bg=#FFFFFF; 8-8 fg=#FFFFFF bg=#FFFFFF"}},
      {"each background colour", quv::etVT100,
       "\x1b[40mk\x1b[41mr\x1b[42mg\x1b[43my\x1b[44mb\x1b[45mm\x1b[46mc\x1b[47mw",
       {"krgybmcw",
        "\t1-1 fg=#000000 bg=#000000; 2-2 fg=#000000 bg=#FF0000; 3-3 fg=#000000 bg=#008000; "
        "4-4 fg=#000000 bg=#800000; 5-5 fg=#000000 bg=#0000FF; 6-6 fg=#000000 bg=#800080; "
        "7-7 fg=#000000 bg=#000080; 8-8 fg=#000000 bg=#C0C0C0"}},
      {"bold and underline, then SGR 0", quv::etVT100, "a\x1b[1mb\x1b[4mc\x1b[0md",
       {"abcd", "\t1-1 " + kBlackOnWhite + "; 2-2 " + kBlackOnWhite + " bold; 3-3 " + kBlackOnWhite +
                    " bold underline; 4-4 " + kBlackOnWhite}},
      {"partial resets are not part of this terminal: the style stays", quv::etVT100,
       "\x1b[1;4ma\x1b[22;24mb\x1b[m c",
       {"ab c", "\t1-2 " + kBlackOnWhite + " bold underline; 3-4 " + kBlackOnWhite}},
      {"blink shows in the blink colour", quv::etVT100, "\x1b[5mz", {"z", "\t1-1 fg=#FF0000 bg=#FFFFFF"}},
      {"reverse without colours", quv::etVT100, "\x1b[7mrev\x1b[0m.", {"rev.", "\t1-3 fg=#FFFFFF bg=#000000; 4-4 " + kBlackOnWhite}},
      {"reverse with colours swaps them", quv::etVT100, "\x1b[31;42;7mx", {"x", "\t1-1 fg=#008000 bg=#FF0000"}},
      {"a blank in a colour counts; the normal blank after it does not", quv::etVT100, "\x1b[44m  \x1b[0m  ",
       {"", "\t1-2 fg=#000000 bg=#0000FF"}},
      {"an erase writes the normal attribute, whatever the current one", quv::etVT100,
       "\x1b[44mab\x1b[K", {"ab", "\t1-2 fg=#000000 bg=#0000FF"}},
      {"KESTAL inverse, and its form feed erases in the current attribute", quv::etKestal,
       "\x1b&dB\x0cX", {"X", "\t1-80 fg=#FFFFFF bg=#000000", "", "\t1-80 fg=#FFFFFF bg=#000000"}},
      {"KESTAL normal after inverse", quv::etKestal, "\x1b&dBin\x1b&d@out",
       {"inout", "\t1-2 fg=#FFFFFF bg=#000000; 3-5 " + kBlackOnWhite}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RowsOf(c.Emulation, c.Stream, c.Rows.size() / 2), c.Rows) << c.Name;
  }
}

TEST(ScreenExport, TheConfiguredColoursAreTheNormalAttribute) {
  // White on blue configured: text in them is listed in them; blank rows
  // in them list nothing.
  const uint32_t white = quv::clWhite, blue = 0xFF0000;  // 0x00BBGGRR
  // The colours are read as 0x00BBGGRR. 0xFF0000 has BB=FF, GG=00, RR=00, so it is printed as
  // #0000FF. The blank second row is in the normal attribute and yields only the tab.
  EXPECT_EQ(RowsOf(quv::etVT100, "abc\r\n\r\n", 2, white, blue),
            (std::vector<std::string>{"abc", "\t1-3 fg=#FFFFFF bg=#0000FF", "", "\t"}));
}

TEST(ScreenExport, HtmlEscapesTextAndDrawsLineDrawingCodes) {
  quv::TReplyHost host;
  quv::TSession s(host);
  s.Settings.Emulation = quv::etVT100;
  s.Terminal.AcceptSettings();
  s.Terminal.Reset();
  quv::StartHeadlessTerminal(s);
  // The first line is markup written as plain text. On the second line, ESC ( 0 selects the VT100
  // line drawing set for "lqk" and ESC ( B selects the normal set again, before bold red "red".
  const std::string stream = "<a href=\"x\">&amp;</a>\r\n\x1b(0lqk\x1b(B \x1b[1;31mred\x1b[0m";
  quv::FeedReceived(s, reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  const std::string html = quv::PaintedHtml(s, true);
  // rfind at position 0 tests only the prefix, so the page must begin with the doctype.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // Each special character is escaped once: the '&' of "&amp;" becomes "&amp;", which gives
  // "&amp;amp;".
  EXPECT_NE(html.find("&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("\u250C\u2500\u2510"), std::string::npos) << html;
  EXPECT_NE(html.find("<span style=\"color:#FF0000;background:#FFFFFF;font-weight:bold\">red</span>"),
            std::string::npos)
      << html;
  // A raw anchor tag must not appear: the host's markup reaches the page only in escaped form.
  EXPECT_EQ(html.find("<a "), std::string::npos);
}

}  // namespace
