#include "theme.h"

#include <QFile>
#include <QFontDatabase>

namespace theme {
namespace {

// Installed by the fonts-wine package: Tahoma is the scalable font drawn on
// the metrics of MS Sans Serif. Only its regular face is used: the package's
// Tahoma Bold has the regular strokes, only spaced wider, so it reads as
// regular and makes every bold text wider. The font engine emboldens the
// regular face instead: heavier strokes on the regular advances.
constexpr const char* TahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
constexpr const char* TahomaRegularStyle = "Regular";

// Set once the design font is our Tahoma: bold is then the emboldened regular face.
bool emboldenRegularFace = false;

bool hasScalableDesignFont() {
  // The bitmap "MS Sans Serif" some packages ship cannot be drawn at 16 or 19 px.
  return QFontDatabase::hasFamily(DesignFontFamily) && QFontDatabase::isSmoothlyScalable(DesignFontFamily);
}

}  // namespace

void EnsureDesignFont() {
  static bool done = false;
  if (done) return;
  done = true;
  if (hasScalableDesignFont()) return;
  bool tahoma = QFontDatabase::hasFamily("Tahoma");
  if (QFile::exists(TahomaFile) && QFontDatabase::addApplicationFont(TahomaFile) >= 0) tahoma = true;
  emboldenRegularFace = tahoma;
  // Without Tahoma the font matcher falls back to the default sans-serif and its own bold face.
  QFont::insertSubstitutions(DesignFontFamily,
                             tahoma ? QStringList{"Tahoma", "sans-serif"} : QStringList{"sans-serif"});
}

QFont DesignFont(int PixelSize, bool Bold) {
  QFont font(DesignFontFamily);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(PixelSize);
  font.setBold(Bold);
  // Asking for the regular face by name keeps any other Tahoma Bold out; a
  // bold weight on a regular face is drawn emboldened.
  if (emboldenRegularFace) font.setStyleName(QString::fromLatin1(TahomaRegularStyle));
  return font;
}

}  // namespace theme
