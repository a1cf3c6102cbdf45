#include "screen/ui/PrintRender.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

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

bool RenderSpool(const TPrintSpool& spool, QPrinter& printer, const TPrintFont& font,
                 const std::function<bool(int64_t, int64_t)>& pump, std::string& error) {
  printer.setDocName(QString::fromLatin1(kPrintDocName));
  const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
  const QString pdfName = printer.outputFileName();
  QPainter p;
  if (!p.begin(&printer)) {
    error = pdf ? pdfName.toStdString() + " cannot be written" : "the printer cannot be opened";
    return false;
  }
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution()).toRectF();
  const qreal width = page.width();
  // The screen font, fixed pitch, normal style: footer and empty lines.
  const TPrinterFont base = Measure(MakeFont(font.Name, font.Size, 0), &printer);
  const qreal footer = base.Height * 1.5;
  const qreal body = std::max(base.Height, page.height() - footer);

  QHash<AttrIndex, TPrinterFont> fonts;
  auto fontOf = [&](AttrIndex index) -> const TPrinterFont& {
    auto it = fonts.find(index);
    if (it != fonts.end()) return *it;
    const TPrintAttribute& a = spool.Attribute(index);
    // The attribute's face when the printer has it, else the screen font's.
    return *fonts.insert(index,
                         Measure(MakeFont(a.FontName.empty() ? font.Name : a.FontName, a.Size, a.Style), &printer));
  };

  int pageNo = 1;
  auto drawFooter = [&] {
    p.setFont(base.Font);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, page.height() - footer, width, footer), Qt::AlignRight | Qt::AlignBottom,
               QString::number(pageNo));
  };
  bool ok = true;
  qreal y = 0;
  auto nextRow = [&](qreal h) { y += h; };
  auto ensureRoom = [&](qreal h) {
    if (y > 0 && y + h > body) {
      drawFooter();
      if (!printer.newPage()) ok = false;
      ++pageNo;
      y = 0;
    }
  };

  const int64_t total = static_cast<int64_t>(spool.LineCount());
  for (size_t i = 0; i < spool.LineCount() && ok; ++i) {
    const std::vector<TPrintRun> runs = spool.Runs(i);
    qreal height = runs.empty() ? base.Height : 0, ascent = runs.empty() ? base.Ascent : 0;
    for (const TPrintRun& r : runs) {
      const TPrinterFont& f = fontOf(r.Attr);
      height = std::max(height, f.Height);
      ascent = std::max(ascent, f.Ascent);
    }
    ensureRoom(height);
    qreal x = 0;
    for (const TPrintRun& r : runs) {
      const TPrinterFont& f = fontOf(r.Attr);
      const TPrintAttribute& a = spool.Attribute(r.Attr);
      p.setFont(f.Font);
      std::u16string_view text = r.Text;
      while (!text.empty()) {
        size_t fit = static_cast<size_t>(std::floor((width - x) / f.Advance + 1e-6));
        if (fit == 0) {
          if (x > 0) {  // wrap: the rest on the next row
            nextRow(height);
            ensureRoom(height);
            x = 0;
            continue;
          }
          fit = 1;  // a page narrower than one character: one per row
        }
        const size_t n = std::min(fit, text.size());
        const QString part(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(n));
        const qreal w = f.Advance * static_cast<qreal>(n);
        if ((a.BackColor & 0xFFFFFFu) != 0xFFFFFFu) p.fillRect(QRectF(x, y, w, height), ColorOf(a.BackColor));
        p.setPen(ColorOf(a.ForeColor));
        p.drawText(QPointF(x, y + ascent), part);
        x += w;
        text.remove_prefix(n);
      }
    }
    nextRow(height);
    if (pump && (i + 1) % kSpoolPumpEvery == 0 && pump(static_cast<int64_t>(i + 1), total)) {
      printer.abort();
      p.end();
      if (pdf && !pdfName.isEmpty()) QFile::remove(pdfName);
      error = "cancelled";
      return false;
    }
  }
  if (ok) drawFooter();
  if (!p.end() || !ok) {
    if (pdf && !pdfName.isEmpty()) QFile::remove(pdfName);
    error = pdf ? pdfName.toStdString() + " cannot be written" : "the printer failed";
    return false;
  }
  return true;
}

}  // namespace quv
