#include "screen/ui/PrintRender.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "screen/PrintSpool.h"
#include "screen/TextAttribute.h"

namespace quv {

namespace {

QColor ColorOf(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

struct TPrinterFont {
  QFont Font;
  qreal Advance = 0;  // one character
  qreal Ascent = 0;
  qreal Height = 0;
};

QFont MakeFont(const std::string& name, int size, uint8_t style) {
  QFont f(QString::fromStdString(name));
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setPointSizeF(std::max(1, size));
  f.setBold(style & fs::Bold);
  f.setItalic(style & fs::Italic);
  f.setUnderline(style & fs::Underline);
  f.setStrikeOut(style & fs::StrikeOut);
  f.setKerning(false);
  return f;
}

TPrinterFont Measure(const QFont& font, QPaintDevice* device) {
  const QFontMetricsF m(font, device);
  return TPrinterFont{font, std::max<qreal>(0.1, m.horizontalAdvance(QLatin1Char('M'))), m.ascent(),
                      std::max<qreal>(1, m.height())};
}

}  // namespace

void PreparePrinter(QPrinter& printer) {
  printer.setDocName(QString::fromLatin1(kPrintDocName));
  printer.setFullPage(false);
  printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
}

namespace {

// Where a page starts: a line, and within it the run and the character a
// line wrapped before (both 0 at the start of a line).
struct TPagePos {
  size_t Line = 0, Run = 0, Offset = 0;
};

// Lays out the spool's pages on the printer's page and draws the ones asked
// for. Laying out and drawing share one walk, so a page drawn is exactly
// the page counted.
class TPageWalker {
 public:
  TPageWalker(const TPrintSpool& spool, QPrinter& printer, const TPrintFont& font) : Spool(spool), Printer(printer) {
    Page = printer.pageLayout().paintRectPixels(printer.resolution()).toRectF();
    Width = Page.width();
    // The screen font, fixed pitch, normal style: footer and empty lines.
    Base = Measure(MakeFont(font.Name, font.Size, 0), &printer);
    Footer = Base.Height * 1.5;
    Body = std::max(Base.Height, Page.height() - Footer);
    DefaultFace = font.Name;
  }

  // One page from pos (moved on to the next page's start); with a painter
  // it is drawn with its number. lineDone is called once per line that
  // ends on the page; true from it cancels. False when cancelled.
  bool Walk(TPagePos& pos, QPainter* p, int pageNo, const std::function<bool()>& lineDone) {
    qreal y = 0;
    while (pos.Line < Spool.LineCount()) {
      const std::vector<TPrintRun> runs = Spool.Runs(pos.Line);
      qreal height = runs.empty() ? Base.Height : 0, ascent = runs.empty() ? Base.Ascent : 0;
      for (const TPrintRun& r : runs) {
        const TPrinterFont& f = FontOf(r.Attr);
        height = std::max(height, f.Height);
        ascent = std::max(ascent, f.Ascent);
      }
      const bool lineStart = pos.Run == 0 && pos.Offset == 0;
      if (lineStart && y > 0 && y + height > Body) break;  // the next page
      qreal x = 0;
      bool full = false;
      for (; pos.Run < runs.size() && !full; ++pos.Run) {
        const TPrintRun& r = runs[pos.Run];
        const TPrinterFont& f = FontOf(r.Attr);
        const TPrintAttribute& a = Spool.Attribute(r.Attr);
        if (p) p->setFont(f.Font);
        while (pos.Offset < r.Text.size()) {
          size_t fit = static_cast<size_t>(std::floor((Width - x) / f.Advance + 1e-6));
          if (fit == 0) {
            if (x > 0) {  // wrap: the rest on the next row, maybe of the next page
              y += height;
              x = 0;
              if (y + height > Body) {
                full = true;
                break;
              }
              continue;
            }
            fit = 1;  // a page narrower than one character: one per row
          }
          const size_t n = std::min(fit, r.Text.size() - pos.Offset);
          const qreal w = f.Advance * static_cast<qreal>(n);
          if (p) {
            const QString part(reinterpret_cast<const QChar*>(r.Text.data() + pos.Offset), static_cast<qsizetype>(n));
            if ((a.BackColor & 0xFFFFFFu) != 0xFFFFFFu) p->fillRect(QRectF(x, y, w, height), ColorOf(a.BackColor));
            p->setPen(ColorOf(a.ForeColor));
            p->drawText(QPointF(x, y + ascent), part);
          }
          x += w;
          pos.Offset += n;
        }
        if (full) break;
        pos.Offset = 0;
      }
      if (full) break;  // the line goes on on the next page
      y += height;
      pos = TPagePos{pos.Line + 1, 0, 0};
      if (lineDone && lineDone()) return false;
    }
    if (p) {
      p->setFont(Base.Font);
      p->setPen(Qt::black);
      p->drawText(QRectF(0, Page.height() - Footer, Width, Footer), Qt::AlignRight | Qt::AlignBottom,
                  QString::number(pageNo));
    }
    return true;
  }

 private:
  const TPrinterFont& FontOf(AttrIndex index) {
    auto it = Fonts.find(index);
    if (it != Fonts.end()) return *it;
    const TPrintAttribute& a = Spool.Attribute(index);
    // The attribute's face when the printer has it, else the screen font's.
    return *Fonts.insert(index,
                         Measure(MakeFont(a.FontName.empty() ? DefaultFace : a.FontName, a.Size, a.Style), &Printer));
  }

  const TPrintSpool& Spool;
  QPrinter& Printer;
  QRectF Page;
  qreal Width = 0, Footer = 0, Body = 0;
  TPrinterFont Base;
  std::string DefaultFace;
  QHash<AttrIndex, TPrinterFont> Fonts;
};

}  // namespace

std::vector<int> PagesToPrint(int pageCount, const TPageChoice& choice) {
  std::vector<int> set;
  const int from = choice.FromPage > 0 ? choice.FromPage : 1;
  const int to = choice.ToPage > 0 ? std::min(choice.ToPage, pageCount) : pageCount;
  for (int page = from; page <= to; ++page) set.push_back(page);
  if (choice.Reverse) std::reverse(set.begin(), set.end());
  const int copies = std::max(1, choice.Copies);
  std::vector<int> out;
  if (choice.Collate) {
    for (int c = 0; c < copies; ++c) out.insert(out.end(), set.begin(), set.end());
  } else {
    for (int page : set)
      for (int c = 0; c < copies; ++c) out.push_back(page);
  }
  return out;
}

bool RenderSpool(const TPrintSpool& spool, QPrinter& printer, const TPrintFont& font, const TPageChoice& choice,
                 const std::function<bool(int64_t, int64_t)>& pump, std::string& error) {
  printer.setDocName(QString::fromLatin1(kPrintDocName));
  const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
  const QString pdfName = printer.outputFileName();
  auto cannot = [&] { return pdf ? pdfName.toStdString() + " cannot be written" : std::string("the printer failed"); };
  const int64_t total = static_cast<int64_t>(spool.LineCount());

  // The pages first (where each starts), then the ones asked for. The file
  // or the queue is opened only for the second walk.
  std::vector<TPagePos> starts;
  {
    TPageWalker walker(spool, printer, font);
    int64_t lines = 0;
    auto lineDone = [&] { return pump && ++lines % kSpoolPumpEvery == 0 && pump(lines, total); };
    TPagePos pos;
    do {
      starts.push_back(pos);
      if (!walker.Walk(pos, nullptr, 0, lineDone)) {
        error = "cancelled";
        return false;
      }
    } while (pos.Line < spool.LineCount());
  }
  const std::vector<int> pages = PagesToPrint(static_cast<int>(starts.size()), choice);
  if (pages.empty()) {
    error = "no page in the range (the print has " + std::to_string(starts.size()) + ")";
    return false;
  }

  QPainter p;
  if (!p.begin(&printer)) {
    error = pdf ? pdfName.toStdString() + " cannot be written" : "the printer cannot be opened";
    return false;
  }
  TPageWalker walker(spool, printer, font);
  int64_t lines = 0;
  const int64_t drawTotal = std::max<int64_t>(
      1, total * static_cast<int64_t>(pages.size()) / std::max<int64_t>(1, static_cast<int64_t>(starts.size())));
  // The bar goes over the lines once more, however many pages go out.
  auto lineDone = [&] {
    return pump && ++lines % kSpoolPumpEvery == 0 && pump(std::min(total, lines * total / drawTotal), total);
  };
  bool ok = true;
  for (size_t k = 0; k < pages.size() && ok; ++k) {
    if (k > 0 && !printer.newPage()) ok = false;
    TPagePos pos = starts[static_cast<size_t>(pages[k] - 1)];
    if (ok && !walker.Walk(pos, &p, pages[k], lineDone)) {
      printer.abort();
      p.end();
      error = "cancelled";
      return false;
    }
  }
  if (!p.end() || !ok) {
    error = cannot();
    return false;
  }
  return true;
}

}  // namespace quv
