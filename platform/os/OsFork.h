// OsFork: background threads of a library and a process that forks. A fork copies only the
// thread that calls it; a lock another thread held at that moment stays held for ever in the
// child. A background thread therefore does its work inside a ForkSafeSection: a fork waits until
// no thread is inside one, and no thread enters one until the fork is done.
#pragma once

namespace os {

// Held by a background thread for one stretch of its work; sections of many threads may run at
// once. Never hold one while waiting for the thread that may fork.
class ForkSafeSection {
 public:
  ForkSafeSection();
  ~ForkSafeSection();
  ForkSafeSection(const ForkSafeSection&) = delete;
  ForkSafeSection& operator=(const ForkSafeSection&) = delete;
};

}  // namespace os
