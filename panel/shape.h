#pragma once
// A rectangle shape: a fill with a one-pixel outline drawn just inside the
// control's bounds.
#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT
 public:
  explicit TShape(QWidget* parent = nullptr);

  QColor brushColor() const { return brushColor_; }
  void setBrushColor(const QColor& color);
  QColor penColor() const { return penColor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brushColor_;  // white by default
  QColor penColor_;    // black, one pixel
};
