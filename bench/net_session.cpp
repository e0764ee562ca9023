#include "net_session.h"

namespace bench {

std::string tripRequest(int i) { return {'R', static_cast<char>(i & 0xFF), static_cast<char>((i >> 8) & 0xFF), '\n'}; }

std::string streamData(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i & 0xFF);
  return data;
}

}  // namespace bench
