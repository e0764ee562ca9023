#include "shape.h"

#include <QPainter>

#include "theme.h"

TShape::TShape(QWidget* parent) : QWidget(parent), brushColor_(theme::clWhite), penColor_(theme::clBlack) {}

void TShape::setBrushColor(const QColor& color) {
  brushColor_ = color;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(penColor_, 0));  // cosmetic: exactly one pixel
  painter.setBrush(brushColor_);
  // The outline covers the first and last row and column.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}
