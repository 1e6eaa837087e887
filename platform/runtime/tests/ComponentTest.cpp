/*
 * Checks how rtl::TComponent handles ownership and removal notices. One helper component keeps a
 * raw pointer to another and relies on the notice to null it; the other counts destructions
 * through an int of the test. The tests destroy components in different orders, then look at the
 * pointer, the counter or the owner's list.
 */
#include "platform/runtime/Component.h"

#include <gtest/gtest.h>

#include "platform/runtime/Exceptions.h"

namespace {

// Holds a reference to another component and clears it on the removal notice.
class Referrer : public rtl::TComponent {
 public:
  using TComponent::TComponent;
  void SetTarget(rtl::TComponent* target) {
    if (Target) Target->RemoveFreeNotification(this);
    Target = target;
    // Runs after the old target was unregistered, so just the current target is left to notify
    // this object.
    if (Target) Target->FreeNotification(this);
  }
  rtl::TComponent* Target = nullptr;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override {
    TComponent::Notification(component, operation);
    // The notice may concern some other component, hence the comparison before the pointer is
    // dropped.
    if (operation == rtl::TOperation::opRemove && component == Target) Target = nullptr;
  }
};

class Counted : public rtl::TComponent {
 public:
  Counted(rtl::TComponent* owner, int* freed) : TComponent(owner), Freed(freed) {}
  ~Counted() override { ++*Freed; }
  int* Freed;
};

TEST(Component, OwnerFreesOwnedComponentsAndFindsThemByName) {
  int freed = 0;
  {
    rtl::TComponent owner;
    auto* a = new Counted(&owner, &freed);
    a->SetName(u"Edit1");
    auto* b = new Counted(&owner, &freed);
    b->SetName(u"Button1");
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.FindComponent(u"EDIT1"), a);
    EXPECT_EQ(owner.FindComponent(u"none"), nullptr);
    EXPECT_THROW(b->SetName(u"edit1"), rtl::Exception);
    delete a;  // an owned component freed early leaves its owner's list
    EXPECT_EQ(owner.ComponentCount(), 1);
  }
  // One destruction comes from the early delete and one from the owner's destructor; freeing a
  // twice would count past 2.
  EXPECT_EQ(freed, 2);
}

TEST(Component, RemovalNoticeClearsReferenceWhicheverGoesFirst) {
  auto target = std::make_unique<rtl::TComponent>();
  Referrer referrer;
  referrer.SetTarget(target.get());
  target.reset();
  EXPECT_EQ(referrer.Target, nullptr);

  auto target2 = std::make_unique<rtl::TComponent>();
  {
    Referrer shortLived;
    shortLived.SetTarget(target2.get());
  }
  target2.reset();  // must not notify the freed referrer (ASan would report it)
}

}  // namespace
