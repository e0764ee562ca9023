#pragma once
// Turns kControlTable into the form's child widgets.

class TForm1;

// Creates every control in table order (so the z-order follows the table),
// sets the tab order from the tab values and connects each handler through
// the error-box guard. The controls are found later by object name.
void buildControls(TForm1& form);
