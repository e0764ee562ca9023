#pragma once
// Font files found through fontconfig by family name, in the system's font
// folders and in the folders of font packages that the system's font
// configuration leaves out.
#include <string>

namespace font_lookup {

// The file of family's regular face: normal weight and width, upright,
// scalable. Empty when fontconfig knows no such face of that very family: its
// nearest substitute is never taken.
std::string regularFaceFile(const std::string& family);

}  // namespace font_lookup
