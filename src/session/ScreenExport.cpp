/*
 * Turns the session's buffer lines into runs of equally painted columns, then into tab-separated
 * text or an HTML page. PaintLine reads one line's text and attributes and reduces each cell to
 * its two colours and four style bits. It finds the last column that is not blank or not in the
 * settings' normal paint, then merges equal neighbouring cells into runs. PaintedLines and
 * PaintedHtml choose the same line range, either the screen rows or the whole buffer, and call
 * PaintLine for each line. WriteHtmlFile writes the page to a file made by CreateOwnerOnly.
 */
#include "session/ScreenExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/FileIo.h"
#include "base/StringHelpers.h"
#include "emulation/TerminalGlyphs.h"
#include "session/Session.h"

namespace quv {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// 0x00BBGGRR as "#RRGGBB".
std::string Css(uint32_t bgr) {
  std::string s = "#";
  // The low byte is red, so 0x00332211 gives 11, then 22, then 33, which makes "#112233".
  for (int shift : {0, 8, 16}) {
    const uint32_t v = (bgr >> shift) & 0xFFu;
    s += kHex[v >> 4];
    s += kHex[v & 15u];
  }
  return s;
}

struct TPaint {
  uint32_t Fore = 0, Back = 0;
  uint8_t Style = 0;
  bool operator==(const TPaint&) const = default;
};

// Only these four bits are kept, so other style bits never split a run or show in the output.
constexpr uint8_t kStyles = fs::Bold | fs::Italic | fs::Underline | fs::StrikeOut;

TPaint PaintOf(const TBrowseModel& m, AttrIndex index) {
  const TTextAttributeRec& rec = m.GetAttribute(index);
  // The top byte of each colour is masked off, so it cannot make otherwise equal cells differ.
  return TPaint{rec.ForeColor & 0xFFFFFFu, rec.BackColor & 0xFFFFFFu, static_cast<uint8_t>(rec.Style & kStyles)};
}

TPaintedLine PaintLine(const TSession& s, int32_t line) {
  TPaintedLine out;
  const TBrowseModel& m = s.Screen;
  // A line out of range, or one whose read throws, gives empty Text and no runs.
  if (line < 0 || line >= m.Count()) return out;
  std::string text;
  TAttrLine attrs{};
  try {
    m.GetLine(line, text, attrs);
  } catch (const std::exception&) {
    return out;
  }
  const TPaint normal{s.Settings.ForegroundColor & 0xFFFFFFu, s.Settings.BackgroundColor & 0xFFFFFFu, 0};
  // Columns that count: the text, and the screen's width for attributes
  // (the store keeps 132 columns; an erase fills them all).
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  // With 10 characters left after trimming and RightCol 80, width is 80, so a coloured erase past
  // the text still counts; the width never exceeds kMaxCols.
  const int width = std::min<int>(kMaxCols, std::max<int>(static_cast<int>(end), s.Terminal.State.RightCol));
  std::vector<TPaint> paint(static_cast<size_t>(width));
  int last = 0;
  for (int col = 1; col <= width; ++col) {
    const size_t i = static_cast<size_t>(col - 1);
    paint[i] = PaintOf(m, attrs[i]);
    const bool blank = i >= text.size() || text[i] == ' ';
    // For "ab" in the normal paint on an all-normal line, last is 2; a coloured background at
    // column 50 makes it 50.
    if (!blank || !(paint[i] == normal)) last = col;
  }
  out.Text = text.substr(0, end);
  // Paints A A B over columns 1..3 give the runs 1-2 and 3-3; col jumps past each run's end.
  for (int col = 1; col <= last;) {
    const TPaint p = paint[static_cast<size_t>(col - 1)];
    int to = col;
    while (to < last && paint[static_cast<size_t>(to)] == p) ++to;
    out.Runs.push_back(TAttributeRun{col, to, p.Fore, p.Back, p.Style});
    col = to + 1;
  }
  return out;
}

// A cell's character as drawn, escaped for HTML; a control code that is not
// drawn is a blank.
void AppendCell(std::string& out, uint8_t ch, const std::array<char16_t, 256>& glyphs) {
  const char16_t g = glyphs[ch];
  // Bytes whose glyph is below 32 are not drawn, so they become one blank and keep their column.
  if (g < 32) {
    out += ' ';
    return;
  }
  switch (g) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      AppendUtf8(out, g);
      break;
  }
}

// A face name as a CSS string: only the characters a face name needs.
std::string FontFamily(const std::string& name) {
  // Only letters, digits, blank, hyphen and underscore are kept, so the name cannot end the quoted
  // CSS string. "Courier New;" becomes "\"Courier New\", monospace", and an empty result becomes
  // just "monospace".
  std::string safe;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
        c == '_')
      safe += c;
  while (!safe.empty() && safe.back() == ' ') safe.pop_back();
  return safe.empty() ? "monospace" : "\"" + safe + "\", monospace";
}

}  // namespace

std::vector<TPaintedLine> PaintedLines(const TSession& session, bool screen) {
  std::vector<TPaintedLine> lines;
  const TBrowseModel& m = session.Screen;
  // On an empty buffer last is -1, so nothing is reserved and the loop adds no line.
  int32_t first = 0, last = m.Count() - 1;
  if (screen) {
    first = m.ScreenLine(1);
    last = m.ScreenLine(session.Terminal.State.ScreenRows);
  }
  if (last >= first) lines.reserve(static_cast<size_t>(last - first + 1));
  for (int32_t i = first; i <= last; ++i) lines.push_back(PaintLine(session, i));
  return lines;
}

std::string RunsText(const std::vector<TAttributeRun>& runs) {
  // The tab always leads, so a line without runs gives a tab alone.
  std::string s = "\t";
  for (size_t k = 0; k < runs.size(); ++k) {
    const TAttributeRun& r = runs[k];
    if (k > 0) s += "; ";
    s += std::to_string(r.First) + "-" + std::to_string(r.Last) + " fg=" + Css(r.Fore) + " bg=" + Css(r.Back);
    if (r.Style & fs::Bold) s += " bold";
    if (r.Style & fs::Italic) s += " italic";
    if (r.Style & fs::Underline) s += " underline";
    if (r.Style & fs::StrikeOut) s += " strike";
  }
  return s;
}

std::string PaintedHtml(const TSession& session, bool screen) {
  const TSettingsRec& st = session.Settings;
  const std::string fore = Css(st.ForegroundColor), back = Css(st.BackgroundColor);
  // The page's own colour, background and font come from the settings; each run then sets its own
  // colours.
  std::string html =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>QuvWin32 " +
      std::string(screen ? "screen" : "buffer") +
      "</title>\n<style>\nbody { margin: 0; background: " + back + "; }\npre { margin: 0; padding: 4px; font-family: " +
      FontFamily(st.FontName.str()) + "; font-size: 16px; line-height: 1.25; color: " + fore +
      "; background: " + back + "; }\n</style>\n</head>\n<body>\n<pre>";
  // The glyph map turns line-drawing bytes into Unicode characters instead of their raw codes.
  const std::array<char16_t, 256> glyphs = TerminalGlyphMap();
  const TBrowseModel& m = session.Screen;
  int32_t first = 0, last = m.Count() - 1;
  if (screen) {
    first = m.ScreenLine(1);
    last = m.ScreenLine(session.Terminal.State.ScreenRows);
  }
  for (int32_t i = first; i <= last; ++i) {
    const TPaintedLine line = PaintLine(session, i);
    // The cells of the runs; the raw bytes, so that line-drawing codes show.
    std::string raw;
    // The raw line is untrimmed, because runs can reach past the trimmed text. If the read fails
    // or the index is out of range, raw stays empty and every cell prints as a blank.
    if (i >= 0 && i < m.Count()) {
      try {
        raw = m.GetLineText(i);
      } catch (const std::exception&) {
        raw.clear();
      }
    }
    for (const TAttributeRun& r : line.Runs) {
      html += "<span style=\"color:" + Css(r.Fore) + ";background:" + Css(r.Back);
      if (r.Style & fs::Bold) html += ";font-weight:bold";
      if (r.Style & fs::Italic) html += ";font-style:italic";
      // Underline and strike-out go into one text-decoration, because a second declaration would
      // replace the first.
      if ((r.Style & fs::Underline) && (r.Style & fs::StrikeOut))
        html += ";text-decoration:underline line-through";
      else if (r.Style & fs::Underline)
        html += ";text-decoration:underline";
      else if (r.Style & fs::StrikeOut)
        html += ";text-decoration:line-through";
      html += "\">";
      for (int col = r.First; col <= r.Last; ++col) {
        const size_t c = static_cast<size_t>(col - 1);
        AppendCell(html, c < raw.size() ? static_cast<uint8_t>(raw[c]) : uint8_t{' '}, glyphs);
      }
      html += "</span>";
    }
    // Every line ends with a newline, even one with no runs, so blank lines keep their rows in the
    // <pre>.
    html += '\n';
  }
  html += "</pre>\n</body>\n</html>\n";
  return html;
}

bool WriteHtmlFile(const TSession& session, const std::string& path, bool screen, std::string& error) {
  const std::string html = PaintedHtml(session, screen);
  std::FILE* f = CreateOwnerOnly(path);
  // If the file cannot be created, error becomes "path: reason" from errno.
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(html.data(), 1, html.size(), f) == html.size();
  // errno is saved right after fwrite, because fclose may change it. A short write reports the
  // write's error, otherwise fclose's error.
  const int writeErrno = errno;
  if (std::fclose(f) != 0 || !written) {
    error = path + ": " + std::strerror(written ? errno : writeErrno);
    return false;
  }
  return true;
}

}  // namespace quv
