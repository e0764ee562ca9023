#include "font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace font_lookup {
namespace {

// Debian's fonts-wine keeps Wine's fonts (Tahoma among them) in Wine's own
// folder, which the system's font configuration does not index.
constexpr const char* kFoldersOutsideTheFontPath[] = {"/usr/share/wine/fonts"};

struct ConfigRelease {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternRelease {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetRelease {
  void operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }
};
struct FontSetRelease {
  void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};

const FcChar8* fcText(const char* text) { return reinterpret_cast<const FcChar8*>(text); }

}  // namespace

std::string regularFaceFile(const std::string& family) {
  // A configuration of our own: the system's, plus those folders as
  // application fonts. The current configuration, the one Qt draws from, never
  // sees Wine's other fonts (among them a bitmap "MS Sans Serif").
  const std::unique_ptr<FcConfig, ConfigRelease> config(FcInitLoadConfigAndFonts());
  if (!config) return {};
  for (const char* folder : kFoldersOutsideTheFontPath) FcConfigAppFontAddDir(config.get(), fcText(folder));

  const std::unique_ptr<FcPattern, PatternRelease> pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, fcText(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  const std::unique_ptr<FcObjectSet, ObjectSetRelease> objects(FcObjectSetBuild(FC_FILE, nullptr));
  if (!objects) return {};

  // A listing, unlike a match, holds only faces with every property asked
  // for. The system's fonts first: the added folders are the last resort.
  for (const FcSetName setName : {FcSetSystem, FcSetApplication}) {
    FcFontSet* set = FcConfigGetFonts(config.get(), setName);
    if (!set) continue;
    const std::unique_ptr<FcFontSet, FontSetRelease> fonts(
        FcFontSetList(config.get(), &set, 1, pattern.get(), objects.get()));
    if (!fonts) continue;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
        return reinterpret_cast<const char*>(file);
    }
  }
  return {};
}

}  // namespace font_lookup
