// The design font's lookup through fontconfig: a family is found by its name,
// as its regular face, also where only fonts-wine's folder holds it; a family
// fontconfig does not know gives nothing, never a stand-in.
#include <fontconfig/fontconfig.h>

#include <memory>

#include <QFile>
#include <QtTest>

#include "font_lookup.h"

namespace {

struct FontSetRelease {
  void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};

// What the file's first face says of itself, read by fontconfig from the file.
struct Face {
  QString family;
  int weight = -1, slant = -1, width = -1;
};

Face faceOf(const std::string& file) {
  Face face;
  const std::unique_ptr<FcFontSet, FontSetRelease> set(FcFontSetCreate());
  if (!FcFileScan(set.get(), nullptr, nullptr, nullptr, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      set->nfont < 1)
    return face;
  FcPattern* pattern = set->fonts[0];
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
    face.family = QString::fromUtf8(reinterpret_cast<const char*>(family));
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &face.weight);
  FcPatternGetInteger(pattern, FC_SLANT, 0, &face.slant);
  FcPatternGetInteger(pattern, FC_WIDTH, 0, &face.width);
  return face;
}

}  // namespace

class FontLookupTest : public QObject {
  Q_OBJECT

 private slots:
  void regularFaceOfThatFamilyOrNothing_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("neededFile");  // the row is skipped without it; empty: needs nothing
    QTest::addColumn<bool>("found");
    // The system's font configuration does not index fonts-wine's folder.
    QTest::newRow("Tahoma, from fonts-wine") << "Tahoma"
                                             << "/usr/share/wine/fonts/tahoma.ttf" << true;
    // Also in Book, Bold, Oblique and Condensed faces.
    QTest::newRow("DejaVu Sans, from the system's folders")
        << "DejaVu Sans"
        << "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" << true;
    QTest::newRow("a family nobody has") << "Tavlo Nonexistent Sans" << QString() << false;
  }

  void regularFaceOfThatFamilyOrNothing() {
    QFETCH(QString, family);
    QFETCH(QString, neededFile);
    QFETCH(bool, found);
    if (!neededFile.isEmpty() && !QFile::exists(neededFile)) QSKIP(qPrintable(neededFile + " is not installed"));

    const std::string file = font_lookup::regularFaceFile(family.toStdString());
    if (!found) {
      QCOMPARE(file, std::string());
      return;
    }
    QVERIFY(!file.empty());
    const Face face = faceOf(file);
    QCOMPARE(face.family, family);
    QCOMPARE(face.weight, FC_WEIGHT_REGULAR);
    QCOMPARE(face.slant, FC_SLANT_ROMAN);
    QCOMPARE(face.width, FC_WIDTH_NORMAL);
  }
};

QTEST_GUILESS_MAIN(FontLookupTest)
#include "font_lookup_test.moc"
