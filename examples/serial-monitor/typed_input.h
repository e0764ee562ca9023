#pragma once
// Cuts what is typed on standard input into lines and makes each one the
// bytes to send: the line and the chosen line end, or the bytes its
// hexadecimal pairs stand for.
#include <optional>
#include <string>
#include <vector>

class TypedInput {
 public:
  TypedInput(std::string lineEnd, bool hex) : lineEnd_(std::move(lineEnd)), hex_(hex) {}

  struct Line {
    std::string bytes;  // what to send
    std::string error;  // not empty: the line is not valid hexadecimal; send nothing
  };

  // The lines completed by these bytes.
  std::vector<Line> feed(const std::string& bytes);
  // At the end of the input: an unfinished last line, if any.
  std::optional<Line> finish();

 private:
  Line make(const std::string& text) const;

  std::string lineEnd_;
  bool hex_;
  std::string pending_;
};
