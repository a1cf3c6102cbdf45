// The bookmark window of a screen widget ("Bookmark Selection"): a small
// on-top tool window with a grid of "Line #", "Mark Name" and "Line
// Content"; row 1 (the first data row) is the selection, the rows after it
// the bookmarks. A double click brings a row's line to the middle of the
// view; Delete removes a bookmark row.
#pragma once

#include <QWidget>
#include <functional>

class QTableWidget;

namespace quv {

class TBrowseModel;

class TBookMarkForm : public QWidget {
  Q_OBJECT
 public:
  explicit TBookMarkForm(TBrowseModel& model, QWidget* parent = nullptr);
  // The grid from the model's selection and bookmarks.
  void Refresh();
  QTableWidget* Grid() const { return StringGrid; }
  // Grid rows as the Part numbers them: 1 the selection, 2 and up bookmarks.
  std::function<void(int row)> OnGoto;
  std::function<void(int row)> OnDelete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TBrowseModel& Model;
  QTableWidget* StringGrid = nullptr;
};

}  // namespace quv
