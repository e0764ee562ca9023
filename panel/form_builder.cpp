/*
 * Each row of the control table becomes one child widget of the form. A maker chosen by the row's
 * kind creates the widget and applies what is peculiar to that kind; buildControls then gives it
 * what the kinds share: name, geometry, font, hint and focus. Signals are connected last, after
 * captions are in place, so building a control runs no handler. That matters because the form
 * binds its control members only after this code has finished.
 */
#include "form_builder.h"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>

#include "control_table.h"
#include "error_box.h"
#include "main_window.h"
#include "shape.h"
#include "theme.h"

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

// Calls the member function on the form with the control as Sender. The guard keeps a handler's
// exception from unwinding into Qt's signal dispatch.
void runHandler(TForm1& form, FormHandler handler, QObject* sender) {
  runGuarded([&] { (form.*handler)(sender); });
}

QWidget* makeShape(const ControlRow& row, QWidget* parent) {
  auto* shape = new TShape(parent);
  if (row.settings & FillBtnFace) shape->setBrushColor(theme::clBtnFace);
  return shape;
}

QWidget* makeLabel(const ControlRow& row, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Device bytes end up in labels: never let them be read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(utf8(row.caption));
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignVCenter | ((row.settings & Centred) ? Qt::AlignHCenter : Qt::AlignLeft));
  // A label paints no background by default; without this the Window colour set below would not
  // show.
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, theme::clBtnFace);
  palette.setColor(QPalette::WindowText, theme::clWindowText);
  label->setPalette(palette);
  return label;
}

QWidget* makeEdit(const ControlRow& row, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // The limit comes before the text, so a longer caption is cut to it. Zero keeps Qt's default
  // limit, since passing it on would leave a field that accepts nothing.
  if (row.maxLength > 0) edit->setMaxLength(row.maxLength);
  if (row.settings & LeftToRightReading) edit->setLayoutDirection(Qt::LeftToRight);
  edit->setText(utf8(row.caption));
  // setText leaves the cursor at the end, which would scroll a long text away from its beginning.
  edit->setCursorPosition(0);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, theme::clWindowText);
  edit->setPalette(palette);
  return edit;
}

QWidget* makeButton(const ControlRow& row, QWidget* parent) {
  auto* button = new QPushButton(utf8(row.caption), parent);
  button->setAutoDefault(false);
  return button;
}

QWidget* makeCheckBox(const ControlRow& row, QWidget* parent) {
  auto* box = new QCheckBox(utf8(row.caption), parent);
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window, theme::clBtnFace);
  box->setPalette(palette);
  return box;
}

QWidget* makeMemo(const ControlRow& row, QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setPlainText(utf8(row.caption));
  memo->setReadOnly(row.settings & ReadOnly);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // With no scroll bars, a run of characters wider than the memo must break anywhere to stay
  // visible.
  memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  if (row.settings & BlackWithLimeText) {
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, theme::clBlack);
    palette.setColor(QPalette::Text, theme::clLime);
    memo->setPalette(palette);
  }
  return memo;
}

QWidget* makeControl(const ControlRow& row, QWidget* parent) {
  switch (row.kind) {
    case ControlKind::Shape:
      return makeShape(row, parent);
    case ControlKind::Label:
      return makeLabel(row, parent);
    case ControlKind::Edit:
      return makeEdit(row, parent);
    case ControlKind::Button:
      return makeButton(row, parent);
    case ControlKind::CheckBox:
      return makeCheckBox(row, parent);
    case ControlKind::Memo:
      return makeMemo(row, parent);
  }
  // buildControls uses the result unchecked, so every ControlKind needs a case above.
  return nullptr;
}

// Only buttons and check boxes get connected; a handler on a row of another kind is ignored. The
// form is the context object, so the connections end with it.
void connectHandler(TForm1& form, const ControlRow& row, QWidget* control) {
  if (!row.handler) return;
  const FormHandler handler = row.handler;
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QObject::connect(button, &QPushButton::clicked, &form,
                     [&form, handler, button] { runHandler(form, handler, button); });
  } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
    // toggled, not clicked: the handler must also run when the program sets the box.
    QObject::connect(box, &QCheckBox::toggled, &form, [&form, handler, box] { runHandler(form, handler, box); });
  }
}

}  // namespace

void buildControls(TForm1& form) {
  std::vector<std::pair<int, QWidget*>> tabStops;
  for (const ControlRow& row : kControlTable) {
    QWidget* control = makeControl(row, &form);
    control->setObjectName(QLatin1String(row.member));
    control->setGeometry(row.left, row.top, row.width, row.height);
    // A row without a size inherits the form's font, which the form sets before calling
    // buildControls.
    if (row.font.pixelSize > 0) control->setFont(theme::designFont(row.font.pixelSize, row.font.bold));
    if (*row.hint) control->setToolTip(utf8(row.hint));
    // A negative tab value keeps the control out of the tab order and also stops a click from
    // focusing it.
    control->setFocusPolicy(row.tab >= 0 ? Qt::StrongFocus : Qt::NoFocus);
    if (row.tab >= 0) tabStops.emplace_back(row.tab, control);
    connectHandler(form, row, control);
  }
  // Table order is z-order, so tab order needs its own sort. Tab values 2, 0, -1, 1 give the links
  // 0 to 1 and 1 to 2; gaps are harmless, but equal values have no defined order.
  std::sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < tabStops.size(); ++i) QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
}
