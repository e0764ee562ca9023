#include "shape.h"

#include <QPainter>

#include "theme.h"

TShape::TShape(QWidget* Parent) : QWidget(Parent), FBrushColor(theme::clWhite), FPenColor(theme::clBlack) {}

void TShape::SetBrushColor(const QColor& Color) {
  FBrushColor = Color;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(FPenColor, 0));  // cosmetic: exactly one pixel
  painter.setBrush(FBrushColor);
  // The outline covers the first and last row and column.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}
