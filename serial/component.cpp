#include "component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) {
    auto& siblings = FOwner->FComponents;
    if (auto it = std::find(siblings.begin(), siblings.end(), this); it != siblings.end()) siblings.erase(it);
  }
}

void TComponent::DestroyComponents() {
  // One at a time from the back: a component's destructor may destroy or
  // create others of this owner, so the list is read afresh each time.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    last->FOwner = nullptr;  // already out of the list
    delete last;
  }
}
