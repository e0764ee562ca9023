#pragma once
// Runs FormDeactivate only when another TForm1 takes the focus from a TForm1:
// never when the focus goes to another application, to a message box or to
// any other kind of window.
namespace form_activation {

// Starts following the application's focus window; once is enough.
void followFocus();

}  // namespace form_activation
