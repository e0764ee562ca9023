#pragma once
// A rectangle shape: a fill with a one-pixel outline drawn just inside the
// control's bounds.
#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT
 public:
  explicit TShape(QWidget* Parent = nullptr);

  QColor BrushColor() const { return FBrushColor; }
  void SetBrushColor(const QColor& Color);
  QColor PenColor() const { return FPenColor; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QColor FBrushColor;  // white by default
  QColor FPenColor;    // black, one pixel
};
