// The main window's printing: the print dialog, Print Setup, and the pages
// of a spooled print on a printer queue or in a PDF file.
#include <QAbstractPrintDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

#include "app/QuvForm.h"
#include "screen/ui/PrintRender.h"

namespace quv {

QPrinter& TQUVForm::PagePrinter() {
  if (!PagePrinterPtr) {
    PagePrinterPtr = std::make_unique<QPrinter>(QPrinter::HighResolution);
    PreparePrinter(*PagePrinterPtr);
  }
  return *PagePrinterPtr;
}

bool TQUVForm::ChoosePrint(TPrintChoice& choice) {
  QPrinter& printer = PagePrinter();
  const QString proposal = QString::fromStdString(choice.FileName);
  if (choice.ToFile) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(proposal);
  } else {
    printer.setOutputFileName(QString());
  }
  // Every page, once, in order, unless the user says otherwise this time.
  printer.setPrintRange(QPrinter::AllPages);
  printer.setFromTo(0, 0);
  printer.setCopyCount(1);
  printer.setCollateCopies(true);
  printer.setPageOrder(QPrinter::FirstPageFirst);
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
  dialog.setPrintRange(choice.Selection ? QAbstractPrintDialog::Selection : QAbstractPrintDialog::AllPages);
  // Print to file proposes the PDF named after the log file, also when the
  // dialog starts on a printer and the user switches to a file: the dialog
  // would propose a bare folder.
  auto* destinations = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
  auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
  if (destinations && fileName) {
    auto propose = [destinations, fileName, proposal] {
      // The file entry is the last one; on a system without printers the
      // only one.
      if (destinations->currentIndex() == destinations->count() - 1 &&
          (fileName->text().isEmpty() || fileName->text().endsWith(QLatin1Char('/'))))
        fileName->setText(proposal);
    };
    QObject::connect(destinations, &QComboBox::currentIndexChanged, fileName, propose);
    propose();
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  choice.Selection = dialog.printRange() == QAbstractPrintDialog::Selection;
  choice.ToFile = printer.outputFormat() == QPrinter::PdfFormat;
  choice.FileName = choice.ToFile ? printer.outputFileName().toStdString() : std::string();
  // The dialog asks before its file is replaced.
  choice.ReplaceAsked = choice.ToFile;
  TPageChoice& pages = choice.Pages;
  pages = TPageChoice{};
  if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
    pages.FromPage = std::max(1, printer.fromPage());
    pages.ToPage = std::max(pages.FromPage, printer.toPage());
  }
  if (choice.ToFile) {
    // A PDF has one copy of each page in the order drawn: copies and the
    // order are drawn so. A printer's queue makes the copies and the order
    // itself.
    pages.Copies = std::max(1, printer.copyCount());
    pages.Collate = printer.collateCopies();
    pages.Reverse = printer.pageOrder() == QPrinter::LastPageFirst;
  }
  return true;
}

void TQUVForm::PrintSetup() {
  QPageSetupDialog dialog(&PagePrinter(), this);
  dialog.setObjectName(QStringLiteral("PrintSetupDialog"));
  dialog.exec();
}

bool TQUVForm::HasDefaultPrinter() { return !QPrinterInfo::defaultPrinterName().isEmpty(); }

bool TQUVForm::PrintPages(const TPrintSpool& spool, const TPrintTarget& target,
                          const std::function<bool(int64_t, int64_t)>& pump, std::string& error) {
  QPrinter* printer = &PagePrinter();
  std::unique_ptr<QPrinter> own;
  if (target.Kind != TPrintTarget::ChosenPrinter) {
    own = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (target.Kind == TPrintTarget::Pdf) {
      own->setOutputFormat(QPrinter::PdfFormat);
      own->setOutputFileName(QString::fromStdString(target.WriteTo.empty() ? target.PdfFile : target.WriteTo));
    } else {
      own->setOutputFormat(QPrinter::NativeFormat);
      own->setPrinterName(QPrinterInfo::defaultPrinterName());
    }
    // The page layout of Print Setup, when it was used.
    PreparePrinter(*own);
    if (PagePrinterPtr) own->setPageLayout(PagePrinterPtr->pageLayout());
    printer = own.get();
  } else {
    // The pages of the range are the only ones drawn: the queue gets no
    // range of its own.
    printer->setPrintRange(QPrinter::AllPages);
    printer->setFromTo(0, 0);
  }
  return RenderSpool(spool, *printer, TPrintFont{target.FontName, target.FontSize}, target.Pages, pump, error);
}

}  // namespace quv
