#pragma once
// Fixed values for the system colours and the font the window is designed
// with, so the window looks the same under any desktop theme.
#include <QColor>
#include <QFont>

namespace theme {

// The classic desktop system colours (as in its current default scheme).
inline const QColor clBtnFace{240, 240, 240};
inline const QColor clInactiveCaption{191, 205, 219};
inline const QColor clWindowText{0, 0, 0};
inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clLime{0, 255, 0};

inline constexpr const char* kDesignFontFamily = "MS Sans Serif";

// Makes "MS Sans Serif" resolve to a scalable font with its metrics (Tahoma's
// regular face, wherever fontconfig finds it) when it is not installed as one;
// else to the default sans-serif. Needs the application object; idempotent.
void ensureDesignFont();

// "MS Sans Serif" at pixelSize pixels. Bold on Tahoma is its regular face
// emboldened by the font engine, so bold texts keep the regular widths.
QFont designFont(int pixelSize, bool bold);

}  // namespace theme
