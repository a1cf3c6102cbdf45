// The main window's printing: the print dialog, Print Setup, and the pages
// of a spooled print on a printer queue or in a PDF file.
#include <QAbstractPrintDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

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
  if (choice.ToFile) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(choice.FileName));
  } else {
    printer.setOutputFileName(QString());
  }
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog.setPrintRange(choice.Selection ? QAbstractPrintDialog::Selection : QAbstractPrintDialog::AllPages);
  if (dialog.exec() != QDialog::Accepted) return false;
  choice.Selection = dialog.printRange() == QAbstractPrintDialog::Selection;
  choice.ToFile = printer.outputFormat() == QPrinter::PdfFormat;
  choice.FileName = choice.ToFile ? printer.outputFileName().toStdString() : std::string();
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
      own->setOutputFileName(QString::fromStdString(target.PdfFile));
    } else {
      own->setOutputFormat(QPrinter::NativeFormat);
      own->setPrinterName(QPrinterInfo::defaultPrinterName());
    }
    // The page layout of Print Setup, when it was used.
    PreparePrinter(*own);
    if (PagePrinterPtr) own->setPageLayout(PagePrinterPtr->pageLayout());
    printer = own.get();
  }
  return RenderSpool(spool, *printer, TPrintFont{target.FontName, target.FontSize}, pump, error);
}

}  // namespace quv
