// The tab stops dialog "Set Tab Stops": a slider over the columns 0..132
// whose scale has a tick at every column that holds a stop, the position
// as five digits, Set Tab and Reset Tab for the column under the slider;
// OK, Cancel and Help.
#pragma once

#include <QDialog>
#include <QSlider>
#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace quv {

// A slider with a mark per column 1..132, drawn as a tick below the groove.
class TTabSlider : public QSlider {
  Q_OBJECT
 public:
  explicit TTabSlider(QWidget* parent = nullptr);
  // Outside 1..132 setting does nothing and reading gives false.
  void SetMark(int col, bool on);
  bool Mark(int col) const;
  // The x of a column's tick in the widget.
  int TickX(int col) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<bool, 133> Marks{};
};

class TQuvTabStops : public QDialog {
  Q_OBJECT
 public:
  explicit TQuvTabStops(QWidget* parent = nullptr);
  // Shows the stops (index 0 = column 1) modally; on OK they are written
  // back and true is returned.
  bool Execute(std::array<uint8_t, 132>& stops);

  TTabSlider* SlideBar = nullptr;
  QLabel* PositionLbl = nullptr;
  QPushButton* SetBtn = nullptr;
  QPushButton* ResetBtn = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  // Help: the user guide (the dialog stays open).
  std::function<void()> OnHelp;
};

}  // namespace quv
