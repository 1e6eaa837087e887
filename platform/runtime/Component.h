// Component: the owned-component tree shared by the dataset framework and the window model. A
// component has a Name and an Owner; the owner frees what it owns, in reverse order of insertion,
// when it is freed. Components that refer to another ask it for a removal notice
// (FreeNotification), and clear their reference in Notification(opRemove), so no reference is left
// dangling. One thread uses a component tree.
#pragma once
#include <memory>
#include <vector>

#include "platform/runtime/RtlString.h"

namespace rtl {

enum class TOperation { opInsert, opRemove };

class TComponent {
 public:
  // Creates a component owned by `owner` (nullptr: the caller owns it). An owned component must be
  // created with new and is freed by its owner; it may also be deleted earlier by anyone.
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Identity.
  const String& Name() const { return FName; }
  virtual void SetName(const String& name);
  TComponent* Owner() const { return FOwner; }
  intptr_t Tag = 0;

  // Owned components, in order of insertion.
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;
  // The owned component of that name (case-insensitive), or nullptr.
  TComponent* FindComponent(const String& name) const;
  void InsertComponent(TComponent* component);  // takes ownership
  void RemoveComponent(TComponent* component);  // gives ownership back to the caller

  // Removal notices: after FreeNotification(c), this component's Notification(c, opRemove) runs
  // when c is destroyed. Either side may go first.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // True while the destructor runs (descendants test it before touching half-freed state).
  bool Destroying() const { return FDestroying; }

 protected:
  // Called for inserts into and removals from this component's owned list, and for removal
  // notices. Overrides clear their references to `component` on opRemove and call the base.
  virtual void Notification(TComponent* component, TOperation operation);
  // Descendants call this first thing in their destructor, so notified components see a component
  // that is going away before its parts are freed.
  void BeginDestroy();

 private:
  void RemoveNotificationLink(TComponent* component);

  String FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;      // owned
  std::vector<TComponent*> FFreeNotifies;    // components to notify on destruction (both ways)
  bool FDestroying = false;
};

}  // namespace rtl
