#pragma once
// Answers the application's error box for a test: records each box instead of
// showing it, so no modal box is ever left open.
#include <functional>
#include <vector>

#include <QString>

#include "error_box.h"

struct CaughtBox {
  QString caption;
  QString text;
  bool formVisible;  // whether any TForm1 was visible when the box came
};

class ErrorBoxCatcher {
 public:
  ErrorBoxCatcher();   // installs itself
  ~ErrorBoxCatcher();  // restores the previous presenter
  ErrorBoxCatcher(const ErrorBoxCatcher&) = delete;
  ErrorBoxCatcher& operator=(const ErrorBoxCatcher&) = delete;

  const std::vector<CaughtBox>& boxes() const { return boxes_; }
  QStringList texts() const;
  void clear() { boxes_.clear(); }

 private:
  ErrorBoxPresenter previous_;
  std::vector<CaughtBox> boxes_;
};
