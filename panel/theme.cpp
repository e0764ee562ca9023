#include "theme.h"

#include <QFontDatabase>

#include "font_lookup.h"

namespace theme {
namespace {

// Tahoma is the scalable font drawn on the metrics of MS Sans Serif. Only its
// regular face is used: the Tahoma Bold of Debian's fonts-wine has the regular
// strokes, only spaced wider, so it reads as regular and makes every bold text
// wider. The font engine emboldens the regular face instead: heavier strokes on
// the regular advances.
constexpr const char* kTahomaFamily = "Tahoma";
constexpr const char* kTahomaRegularStyle = "Regular";

// Set once the design font is our Tahoma: bold is then the emboldened regular face.
bool emboldenRegularFace = false;

bool hasScalableDesignFont() {
  // The bitmap "MS Sans Serif" some packages ship cannot be drawn at 16 or 19 px.
  return QFontDatabase::hasFamily(kDesignFontFamily) && QFontDatabase::isSmoothlyScalable(kDesignFontFamily);
}

// Registers Tahoma's regular face with Qt, from wherever fontconfig finds it.
bool registerTahoma() {
  const std::string file = font_lookup::regularFaceFile(kTahomaFamily);
  return !file.empty() && QFontDatabase::addApplicationFont(QString::fromStdString(file)) >= 0;
}

}  // namespace

void ensureDesignFont() {
  static bool done = false;
  if (done) return;
  done = true;
  if (hasScalableDesignFont()) return;
  const bool tahoma = registerTahoma();
  emboldenRegularFace = tahoma;
  // Without Tahoma the font matcher falls back to the default sans-serif and its own bold face.
  QFont::insertSubstitutions(kDesignFontFamily,
                             tahoma ? QStringList{kTahomaFamily, "sans-serif"} : QStringList{"sans-serif"});
}

QFont designFont(int pixelSize, bool bold) {
  QFont font(kDesignFontFamily);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  // Asking for the regular face by name keeps any other Tahoma Bold out; a
  // bold weight on a regular face is drawn emboldened.
  if (emboldenRegularFace) font.setStyleName(QString::fromLatin1(kTahomaRegularStyle));
  return font;
}

}  // namespace theme
