/*
 * Returns the first descriptor whose /proc/self/fd link reads exactly as path, so a path that is
 * itself a symlink finds nothing.
 */
#include "descriptor_for.h"

#include <filesystem>
#include <system_error>

std::optional<int> descriptorFor(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && target == path) return std::stoi(entry.path().filename().string());
  }
  return std::nullopt;
}
