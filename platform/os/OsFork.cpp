// OsFork: see the header.
#include "platform/os/OsFork.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <shared_mutex>

namespace os {

namespace {

std::shared_mutex& Sections() {
  static std::shared_mutex sections;
  return sections;
}

// The fork takes the sections exclusively and gives them back in the parent. The child starts
// them afresh: its thread has another id than the one that took them, and a read-write lock
// only takes an unlock from its owner.
void RegisterForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork([] { Sections().lock(); }, [] { Sections().unlock(); },
                   [] { new (&Sections()) std::shared_mutex(); });
  });
}

}  // namespace

ForkSafeSection::ForkSafeSection() {
  RegisterForkHandlers();
  Sections().lock_shared();
}

ForkSafeSection::~ForkSafeSection() { Sections().unlock_shared(); }

}  // namespace os
