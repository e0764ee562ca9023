#pragma once
// The little of a component library that the serial port component needs:
// a common base for senders of notifications, and ownership: a component
// created with an owner is destroyed by it.
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  // With an owner, the owner destroys this component when it is destroyed.
  explicit TComponent(TComponent* AOwner);
  // Destroys the owned components, the most recently created first, then
  // leaves the owner's list, so that an owner never destroys it a second time.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // The owned components in creation order; Index from 0 to ComponentCount - 1.
  TComponent* Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }

 private:
  void DestroyComponents();

  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

#include <stdexcept>
#include <string>

// The component library's error for a registration it cannot make.
class EComponentError : public std::runtime_error {
 public:
  explicit EComponentError(const std::string& Message) : std::runtime_error(Message) {}
};
