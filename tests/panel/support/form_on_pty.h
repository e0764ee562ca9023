#pragma once
// The panel's real window on a pseudo-terminal, as most panel tests want it:
// an error-box catcher installed first, then the pair, then the window, whose
// creation runs FormCreate and opens the pair's slave side. Members are
// destroyed in reverse: the window closes its port while the pair still
// exists, and no error box of the window's is ever left unanswered.
#include "error_box_catcher.h"
#include "main_window.h"
#include "pty_pair.h"

struct FormOnPty {
  FormOnPty();
  FormOnPty(const FormOnPty&) = delete;
  FormOnPty& operator=(const FormOnPty&) = delete;

  // Shows the window and waits until it is exposed, within Qt Test's bound;
  // false when it never is.
  [[nodiscard]] bool show();

  ErrorBoxCatcher boxes;
  tavlo::pty::PtyPair line;
  TForm1 form;
};
