#include "theme.h"

#include <QFile>
#include <QFontDatabase>

namespace theme {
namespace {

// Installed by the fonts-wine package; Tahoma is the scalable font drawn on
// the metrics of MS Sans Serif.
constexpr const char* TahomaFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

bool hasScalableDesignFont() {
  // The bitmap "MS Sans Serif" some packages ship cannot be drawn at 16 or 19 px.
  return QFontDatabase::hasFamily(DesignFontFamily) &&
         QFontDatabase::isSmoothlyScalable(DesignFontFamily);
}

}  // namespace

void EnsureDesignFont() {
  static bool done = false;
  if (done) return;
  done = true;
  if (hasScalableDesignFont()) return;
  bool tahoma = QFontDatabase::hasFamily("Tahoma");
  for (const char* file : TahomaFiles) {
    if (QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0) tahoma = true;
  }
  // Without Tahoma the font matcher falls back to the default sans-serif.
  QFont::insertSubstitutions(DesignFontFamily, tahoma ? QStringList{"Tahoma", "sans-serif"} : QStringList{"sans-serif"});
}

QFont DesignFont(int PixelSize, bool Bold) {
  QFont font(DesignFontFamily);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(PixelSize);
  font.setBold(Bold);
  return font;
}

}  // namespace theme
