#include "screen/ui/BookmarkForm.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "screen/Bookmarks.h"

namespace quv {

namespace {

// The columns' first widths: "Line #", "Mark Name", "Line Content".
constexpr int kColumnWidths[3] = {74, 109, 505};

}  // namespace

TBookMarkForm::TBookMarkForm(TBrowseModel& model, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), Model(model) {
  setObjectName(QStringLiteral("TBookMarkForm"));
  setWindowTitle(QStringLiteral("Bookmark Selection"));
  StringGrid = new QTableWidget(0, 3, this);
  StringGrid->setObjectName(QStringLiteral("StringGrid"));
  StringGrid->setHorizontalHeaderLabels({QStringLiteral("Line #"), QStringLiteral("Mark Name"),
                                         QStringLiteral("Line Content")});
  for (int c = 0; c < 3; ++c) StringGrid->setColumnWidth(c, kColumnWidths[c]);
  StringGrid->verticalHeader()->setVisible(false);
  StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A line's text stays on its row: no wrapping, no eliding; a long line
  // widens its column and the grid scrolls sideways.
  StringGrid->setWordWrap(false);
  StringGrid->setTextElideMode(Qt::ElideNone);
  StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::TypeWriter);
  StringGrid->setFont(courier);
  // Rows of 15 pixels, or as high as the font needs.
  const int rowHeight = std::max(15, QFontMetrics(courier).height() + 2);
  StringGrid->verticalHeader()->setMinimumSectionSize(rowHeight);
  StringGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(StringGrid);
  resize(74 + 109 + 505 + 24, 160);
  // A double click on a data row (the header is no row).
  connect(StringGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (OnGoto) OnGoto(row + 1);
  });
  StringGrid->installEventFilter(this);
  Refresh();
}

void TBookMarkForm::Refresh() {
  const std::vector<TBookmarkRow> rows = BookmarkGrid(Model);
  StringGrid->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TBookmarkRow& row = rows[static_cast<size_t>(r)];
    const QString cells[] = {QString::fromLatin1(row.Line.c_str()), QString::fromLatin1(row.Name.c_str()),
                             QString::fromLatin1(row.Content.c_str())};
    for (int c = 0; c < 3; ++c) {
      QTableWidgetItem* item = StringGrid->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        StringGrid->setItem(r, c, item);
      }
      item->setText(cells[c]);
      // The row's own mark id: the "Line #" text is never read back.
      item->setData(Qt::UserRole, static_cast<uint>(row.Id));
    }
  }
  // Each column as wide as its widest cell or its heading, never narrower
  // than it starts.
  for (int c = 0; c < 3; ++c) {
    StringGrid->resizeColumnToContents(c);
    if (StringGrid->columnWidth(c) < kColumnWidths[c]) StringGrid->setColumnWidth(c, kColumnWidths[c]);
  }
}

bool TBookMarkForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StringGrid && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    const int row = StringGrid->currentRow() + 1;
    if (row >= 2 && OnDelete) OnDelete(row);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quv
