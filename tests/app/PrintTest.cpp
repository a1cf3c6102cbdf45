// Printing through the whole program: QuvWin32 runs as a process under the
// offscreen platform, a loopback host sends the text, quvctl prints it to
// PDF files, and the PDF tools read them back: pdftotext for the text, its
// order and the page numbers, pdfinfo for the pages, pdftoppm for the
// colours and mutool for the font sizes.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <functional>
#include <regex>

#include "settings/SettingsFile.h"
#include "support/LoopbackHost.h"
#include "support/TempDir.h"
#include "app/RunningProgram.h"

using namespace quv;
using quvtest::Result;
using quvtest::TempDir;
using quvtest::WaitFor;

namespace {

// A running QuvWin32 on a VT100 session to a loopback host, with no
// printer at all.
struct Running : quvtest::Running {
  Running() : quvtest::Running([](TSettingsRec& s) { s.Emulation = 1; }) {}
};

// A tool's standard output.
std::string Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(3000);
    return {};
  }
  return p.readAllStandardOutput().toStdString();
}

std::string PdfText(const std::string& pdf) {
  return Tool(QStringLiteral("pdftotext"),
              {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
}

int PdfPages(const std::string& pdf) {
  std::smatch m;
  const std::string info = Tool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
  static const std::regex pages("Pages:\\s+(\\d+)");
  return std::regex_search(info, m, pages) ? std::stoi(m[1]) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) out.push_back(text.substr(at, lf - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\f");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\f") - a + 1);
}

// The pages of pdftotext's text (split at form feeds), each as its
// non-empty lines.
std::vector<std::vector<std::string>> Pages(const std::string& text) {
  std::vector<std::vector<std::string>> pages(1);
  size_t page = 0, at = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\f') {
      for (const std::string& l : Lines(text.substr(at, i - at)))
        if (!Trim(l).empty()) pages[page].push_back(l);
      at = i + 1;
      if (i < text.size()) {
        pages.emplace_back();
        ++page;
      }
    }
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

// Page 1 as an RGB image at 72 dpi (P6 from pdftoppm).
struct Image {
  int Width = 0, Height = 0;
  std::string Rgb;
  int Count(const std::function<bool(int, int, int)>& is) const {
    int n = 0;
    for (size_t i = 0; i + 2 < Rgb.size(); i += 3)
      if (is(static_cast<uint8_t>(Rgb[i]), static_cast<uint8_t>(Rgb[i + 1]), static_cast<uint8_t>(Rgb[i + 2]))) ++n;
    return n;
  }
};

Image FirstPage(const std::string& pdf, const std::string& prefix) {
  Tool(QStringLiteral("pdftoppm"),
       {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
        QStringLiteral("1"), QString::fromStdString(pdf), QString::fromStdString(prefix)});
  QDir dir(QFileInfo(QString::fromStdString(prefix)).absolutePath());
  const QStringList made = dir.entryList({QFileInfo(QString::fromStdString(prefix)).fileName() + "*.ppm"});
  Image img;
  if (made.isEmpty()) return img;
  const std::string data = quvtest::ReadWholeFile(dir.filePath(made[0]).toStdString());
  // "P6\n<w> <h>\n255\n" then the pixels.
  std::smatch m;
  static const std::regex header("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s");
  const std::string head = data.substr(0, 64);
  if (!std::regex_search(head, m, header)) return img;
  img.Width = std::stoi(m[1]);
  img.Height = std::stoi(m[2]);
  img.Rgb = data.substr(static_cast<size_t>(m.length(0)));
  return img;
}

// The words of each page with their boxes (pdftotext -bbox), in points.
struct TWord {
  std::string Text;
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};
struct TPageWords {
  double Width = 0;
  std::vector<TWord> Words;
};
std::vector<TPageWords> Words(const std::string& pdf) {
  const std::string html =
      Tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QString::fromStdString(pdf), QStringLiteral("-")});
  std::vector<TPageWords> pages;
  static const std::regex item(
      "<page width=\"([0-9.]+)\"|<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
      "yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (std::sregex_iterator it(html.begin(), html.end(), item), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      pages.push_back(TPageWords{std::stod(m[1]), {}});
    } else if (!pages.empty()) {
      pages.back().Words.push_back(TWord{m[6], std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])});
    }
  }
  return pages;
}

bool Has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

}  // namespace

TEST(PrintAutomation, TheBufferToPdfWithItsOrderColoursPagesAndWraps) {
  Running r;
  ASSERT_TRUE(r.Ready());
  QByteArray text = "\x1b[2J\x1b[HPRINT first line\r\n\x1b[31mALARM\x1b[0m plain\r\nthird \x1b[44mBLUE\x1b[0m end\r\n";
  // A line wider than the page wraps at the printable width.
  std::string wide;
  for (int i = 0; i < 13; ++i) wide += "W" + std::to_string(i) + (i < 10 ? "abcdefgh" : "abcdefg");
  text += QByteArray::fromStdString(wide) + "\r\n";
  for (int i = 1; i <= 150; ++i) text += QByteArray("row ") + QByteArray::number(1000 + i) + "\r\n";
  r.Send(text);
  ASSERT_TRUE(r.BufferHas("row 1150\n"));

  const std::string pdf = r.Home.file("buffer.pdf");
  const Result printed = r.Ctl({"run", "print", "--pdf", QString::fromStdString(pdf)});
  ASSERT_EQ(printed.Code, 0) << printed.Err;
  const std::string shown = PdfText(pdf);
  const auto pages = Pages(shown);
  const int count = PdfPages(pdf);
  ASSERT_GE(count, 3) << shown;
  ASSERT_EQ(static_cast<int>(pages.size()), count) << shown;
  EXPECT_TRUE(Has(Tool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)}), "Quv for Windows"));
  // The lines in buffer order.
  size_t at = shown.find("PRINT first line");
  ASSERT_NE(at, std::string::npos) << shown;
  for (const std::string& next : {std::string("ALARM plain"), std::string("third BLUE end"), std::string("W0abcdefgh"),
                                  std::string("row 1001"), std::string("row 1002"), std::string("row 1150")}) {
    const size_t found = shown.find(next, at);
    ASSERT_NE(found, std::string::npos) << next << "\n" << shown;
    at = found;
  }
  // Every page ends with its number alone, right-aligned: its right edge
  // is the right margin's (15 mm, 42.5 pt from the page's edge), where the
  // text's left edge is the left margin's.
  const auto words = Words(pdf);
  for (int p = 0; p < count; ++p) {
    ASSERT_FALSE(pages[static_cast<size_t>(p)].empty());
    EXPECT_EQ(Trim(pages[static_cast<size_t>(p)].back()), std::to_string(p + 1)) << shown;
    const auto& onPage = words[static_cast<size_t>(p)];
    ASSERT_FALSE(onPage.Words.empty());
    const TWord& foot = onPage.Words.back();
    EXPECT_EQ(foot.Text, std::to_string(p + 1));
    EXPECT_NEAR(foot.XMax, onPage.Width - 42.5, 3.0) << foot.Text;
    EXPECT_NEAR(onPage.Words.front().XMin, 42.5, 3.0) << onPage.Words.front().Text;
    EXPECT_GT(foot.YMin, onPage.Words[onPage.Words.size() - 2].YMax) << "the number is below the text";
  }
  // The wide line is cut at the page's width: no row holds all of it, and
  // its two parts follow each other.
  EXPECT_FALSE(Has(shown, wide));
  const auto lines = Lines(shown);
  bool rejoined = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (Trim(lines[i]) + Trim(lines[i + 1]) == wide) rejoined = true;
  EXPECT_TRUE(rejoined) << shown;

  // Colours: red characters, a blue background behind BLUE, black text.
  const Image img = FirstPage(pdf, r.Home.file("page"));
  ASSERT_GT(img.Width, 0);
  EXPECT_GT(img.Count([](int rr, int g, int b) { return rr > 160 && g < 90 && b < 90; }), 5);
  EXPECT_GT(img.Count([](int rr, int g, int b) { return b > 100 && rr < 60 && g < 60; }), 50);
  // Black characters (thin at 72 dpi: dark grey is enough).
  EXPECT_GT(img.Count([](int rr, int g, int b) { return rr < 110 && g < 110 && b < 110; }), 50);
}

TEST(PrintAutomation, TheSelectionFromItsFirstColumnAndNoFileWithoutOne) {
  Running r;
  ASSERT_TRUE(r.Ready());
  r.Send("\x1b[2J\x1b[HPRINT first line\r\nsecond LINE here\r\nthird line\r\n");
  ASSERT_TRUE(r.BufferHas("third line\n"));
  const auto buffer = Lines(r.Ctl({"screen", "--buffer"}).Out);
  const int a = static_cast<int>(std::find(buffer.begin(), buffer.end(), "second LINE here") - buffer.begin());
  ASSERT_LT(a, static_cast<int>(buffer.size()));
  auto pos = [](int line, int col) { return QString::fromStdString(std::to_string(line) + ":" + std::to_string(col)); };

  // From column 8 of one line to column 5 of the next: the first line
  // starts at the left margin with the selection's first column.
  ASSERT_EQ(r.Ctl({"run", "select", pos(a, 8), pos(a + 1, 5)}).Code, 0);
  const std::string part = r.Home.file("part.pdf");
  const Result printed = r.Ctl({"run", "print", "--selection", "--pdf", QString::fromStdString(part)});
  ASSERT_EQ(printed.Code, 0) << printed.Err;
  const auto pages = Pages(PdfText(part));
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 3u) << PdfText(part);
  EXPECT_EQ(pages[0][0], "LINE here");
  EXPECT_EQ(pages[0][1], "third");
  EXPECT_EQ(Trim(pages[0][2]), "1");
  EXPECT_EQ(PdfPages(part), 1);

  // Without a selection: refused with the reason, and no file.
  ASSERT_EQ(r.Ctl({"run", "unmark"}).Code, 0);
  const std::string none = r.Home.file("none.pdf");
  const Result refused = r.Ctl({"run", "print", "--selection", "--pdf", QString::fromStdString(none)});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_TRUE(Has(refused.Err, "No Marked Lines")) << refused.Err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(none)));
  // No printer on this system: the default printer is refused, not
  // silently skipped.
  for (const QStringList& args : {QStringList{"run", "print"}, QStringList{"run", "print", "--selection"}}) {
    const Result noPrinter = r.Ctl(args);
    EXPECT_EQ(noPrinter.Code, 1);
    EXPECT_FALSE(noPrinter.Err.empty());
  }
  EXPECT_TRUE(Has(r.Ctl({"run", "print"}).Err, "no default printer"));
  const Result bad = r.Ctl({"run", "print", "--pdf"});
  EXPECT_EQ(bad.Code, 1);
  EXPECT_TRUE(Has(bad.Err, "expected")) << bad.Err;
  // A PDF where nothing can be written: the reason, and the program goes on.
  const Result unwritable = r.Ctl({"run", "print", "--pdf", QString::fromStdString(r.Home.file("no/such/dir/x.pdf"))});
  EXPECT_EQ(unwritable.Code, 1);
  EXPECT_TRUE(Has(unwritable.Err, "cannot be written")) << unwritable.Err;
  EXPECT_EQ(r.Ctl({"status"}).Code, 0);
  // Both commands are in the table.
  const std::string commands = r.Ctl({"commands"}).Out;
  EXPECT_TRUE(Has(commands, "print\tenabled")) << commands;
  EXPECT_TRUE(Has(commands, "print-setup\tenabled")) << commands;
}

TEST(PrintAutomation, DoubleWidthLinesPrintAtTwiceTheFontSize) {
  Running r;
  ASSERT_TRUE(r.Ready());
  // DECDWL makes the second row double width.
  r.Send("\x1b[2J\x1b[Hnarrow\r\n\x1b#6WIDE\r\n");
  ASSERT_TRUE(r.BufferHas("WIDE\n"));
  const std::string pdf = r.Home.file("wide.pdf");
  ASSERT_EQ(r.Ctl({"run", "print", "--pdf", QString::fromStdString(pdf)}).Code, 0);
  const std::string stext =
      Tool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("stext"),
                                      QStringLiteral("-o"), QStringLiteral("-"), QString::fromStdString(pdf)});
  // The size of the font each word is drawn in.
  // The size of the font each word is drawn in: fonts and characters in
  // the order mutool writes them.
  static const std::regex item("<font name=\"[^\"]*\" size=\"([0-9.]+)\"|c=\"(.)\"");
  auto sizeOf = [&](const std::string& word) -> double {
    double current = -1;
    std::string seen;
    for (std::sregex_iterator it(stext.begin(), stext.end(), item), end; it != end; ++it) {
      if ((*it)[1].matched) {
        current = std::stod((*it)[1]);
        seen.clear();
        continue;
      }
      seen += (*it)[2].str();
      if (seen.size() >= word.size() && seen.compare(seen.size() - word.size(), word.size(), word) == 0) return current;
    }
    return -1;
  };
  const double narrow = sizeOf("narrow"), wide = sizeOf("WIDE");
  ASSERT_GT(narrow, 0) << stext.substr(0, 2000);
  EXPECT_NEAR(wide, 2 * narrow, 0.5) << stext.substr(0, 2000);
}
