/*
 * Keeps a tree of owned objects and a web of mutual destruction notices. InsertComponent and
 * RemoveComponent move a component between owners and keep its FOwner in step with the owner's
 * FComponents. FreeNotification links two components in both directions, so whichever dies first
 * can inform the other and take itself off the other's list. Destruction runs in a fixed order:
 * mark, notify, unlink, free the children, leave the owner.
 */
#include "platform/runtime/Component.h"

#include <algorithm>

#include "platform/runtime/Exceptions.h"

namespace rtl {

namespace {
// Folds only a to z, so names that differ in the case of an accented letter count as different.
bool SameNameIgnoringCase(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

void TComponent::BeginDestroy() {
  // A descendant's destructor may already have called this; the flag keeps the base destructor
  // from notifying a second time.
  if (FDestroying) return;
  FDestroying = true;
  // Tell everyone who asked about us while this object is still whole.
  std::vector<TComponent*> notify = FFreeNotifies;
  for (TComponent* other : notify) {
    // A component notified earlier may have destroyed or unlinked this one, so the copied pointer
    // is used only while the live list still holds it.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end()) continue;
    other->Notification(this, TOperation::opRemove);
  }
}

TComponent::~TComponent() {
  BeginDestroy();
  // Drop the notification links both ways.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    other->RemoveNotificationLink(this);
  }
  // Free owned components, last inserted first.
  while (!FComponents.empty()) {
    // Read anew each round, because the child's destructor shortens this list and may take other
    // components with it.
    TComponent* child = FComponents.back();
    delete child;  // its destructor removes it from FComponents
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const String& name) {
  // A component without an owner is not checked, and InsertComponent does not compare names
  // either.
  if (FOwner && !name.empty()) {
    TComponent* same = FOwner->FindComponent(name);
    if (same && same != this)
      throw Exception(String(u"A component named ") + name + u" already exists");
  }
  FName = name;
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) throw Exception(String(u"List index out of bounds"));
  return FComponents[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const String& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameNameIgnoringCase(c->FName, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->FOwner == this) return;
  // Leaving the old owner first keeps two owners from freeing the same component.
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  component->FOwner = nullptr;
  // An owner being destroyed gets no notices about its own children, as its derived parts may
  // already be gone.
  if (!FDestroying) Notification(component, TOperation::opRemove);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
    FFreeNotifies.push_back(component);
  if (std::find(component->FFreeNotifies.begin(), component->FFreeNotifies.end(), this) ==
      component->FFreeNotifies.end())
    component->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  RemoveNotificationLink(component);
  component->RemoveNotificationLink(this);
}

void TComponent::RemoveNotificationLink(TComponent* component) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace rtl
