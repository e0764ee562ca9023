#pragma once
// Turns what the port delivers into text for the terminal: hexadecimal, a
// line per chunk, or the bytes themselves with unprintable ones escaped.
#include <chrono>
#include <string>

class ChunkPrinter {
 public:
  ChunkPrinter(bool hex, bool timestamps) : hex_(hex), timestamps_(timestamps) {}

  std::string format(const std::string& chunk, std::chrono::system_clock::time_point now);

 private:
  bool hex_;
  bool timestamps_;
  bool atLineStart_ = true;  // text mode: a time stamp is due before the next byte
};
