// The program's version block as an ELF package-metadata note (section
// ".note.package", owner "FDO"): `readelf -n` and core-dump tools show it.
#include <cstdint>

namespace {

constexpr char kMetadata[] =
    "{\"type\":\"app\",\"name\":\"tavlo-pc-link\",\"version\":\"1.2.1.7\",\"productVersion\":\"1.0.0.0\","
    "\"company\":\"Orvandel\",\"description\":\"Tavlo to PC Link\",\"language\":\"fr\",\"codepage\":1252}";

constexpr std::uint32_t paddedTo4(std::uint32_t size) { return (size + 3) & ~3u; }

struct PackageNote {
  std::uint32_t nameSize = 4;
  std::uint32_t descSize = paddedTo4(sizeof(kMetadata));
  std::uint32_t type = 0xcafe1a7e;  // package metadata
  char name[4] = {'F', 'D', 'O', '\0'};
  char desc[paddedTo4(sizeof(kMetadata))] = {};
};

constexpr PackageNote makeNote() noexcept {
  PackageNote note;
  for (std::uint32_t i = 0; i < sizeof(kMetadata); ++i) note.desc[i] = kMetadata[i];
  return note;
}

[[gnu::used, gnu::section(".note.package"), gnu::aligned(4)]] const PackageNote kTavloPackageNote = makeNote();

}  // namespace
