#pragma once
// Which descriptor of this process is open on a path, as /proc/self/fd shows
// it: how a guest test finds the port a component or a window holds.
#include <optional>
#include <string>

std::optional<int> descriptorFor(const std::string& path);
