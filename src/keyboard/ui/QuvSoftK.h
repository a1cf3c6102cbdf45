// A bar of twelve soft keys with a caption at its left. Each key shows its
// string (Hint1..Hint12) and raises OnMouseClk with 1..12 when clicked.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

namespace quv {

class TQuvSoftK : public QWidget {
  Q_OBJECT

 public:
  enum class TBevel { None, Lowered, Raised, Space };

  explicit TQuvSoftK(QWidget* parent = nullptr);

  void SetSoftKeyLabel(const QString& text);
  QString SoftKeyLabel() const { return Label; }
  void SetHint(int index, const QString& text);  // 1..12
  QString HintOf(int index) const;
  void SetLabelWidth(int w);
  int LabelWidth() const { return LabelWidthValue; }
  void SetBevel(TBevel b);
  void SetBevelWidth(int w);
  void SetSpace(int s);

  // Raised with 1..12.
  std::function<void(int)> OnMouseClk;

  // First and last pixel (both included) of key 1..12 for the current width;
  // last < first when the bar is too narrow for the key.
  std::pair<int, int> KeySpan(int index) const;
  // The key at x, or 0 for the caption area and the gaps.
  int KeyAt(int x) const;

  QSize sizeHint() const override { return QSize(219, 20); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString Label;
  std::array<QString, 12> Hints;
  int LabelWidthValue = 45;
  TBevel Bevel = TBevel::Raised;
  int BevelWidth = 1;
  int Space = 1;
  int LastHinted = 0;
};

}  // namespace quv
