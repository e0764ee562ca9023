#pragma once
// The little of a component library that the serial port component needs:
// a common base for senders of notifications, and an owner.

class TObject {
 public:
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner) : FOwner(AOwner) {}
  TComponent* Owner() const { return FOwner; }

 private:
  TComponent* FOwner;
};

#include <stdexcept>
#include <string>

// The component library's error for a registration it cannot make.
class EComponentError : public std::runtime_error {
 public:
  explicit EComponentError(const std::string& Message) : std::runtime_error(Message) {}
};
