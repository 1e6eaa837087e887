// Tests of the session list: handles, their reuse and limit, validation, ownership and the
// process-wide instance.
#include "engine/storage/DozSessionList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace doz;

// Counts what happens to it in shared counters, so they can be read after it is freed.
struct SessionEvents {
  int Uninitialized = 0;
  int Freed = 0;
};

// Stands in for a real session with a fixed open state. Uninitialize and destruction are counted
// apart, so a test can tell whether each happened exactly once. The counters may be null, and
// otherwise must outlive the session.
class FakeSession : public TDozSession {
 public:
  explicit FakeSession(SessionEvents* events = nullptr, bool open = true)
      : FEvents(events), FOpen(open) {}
  ~FakeSession() override {
    if (FEvents) ++FEvents->Freed;
  }
  bool GetIsOpen() override { return FOpen; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {
    if (FEvents) ++FEvents->Uninitialized;
  }

 private:
  SessionEvents* FEvents;
  bool FOpen;
};

// Returns the new handle. If the list refuses the session, the local pointer still owns it and
// frees it on return.
int16_t Add(TSessionList& list, SessionEvents* events = nullptr, bool open = true) {
  std::unique_ptr<TDozSession> session = std::make_unique<FakeSession>(events, open);
  return list.AddSession(session);
}

// Handles must stay stable for their holders, so deletion leaves a gap instead of moving later
// sessions down. The next session fills the gap and gets 1, not 3, while handle 2 still leads to
// the same object.
TEST(SessionList, FreedHandleIsReusedWhileOthersKeepTheirs) {
  TSessionList list;
  SessionEvents first;
  EXPECT_EQ(Add(list, &first), 1);
  EXPECT_EQ(Add(list), 2);
  TDozSession* second = list.GetSession(2);
  list.DeleteSession(1);
  EXPECT_EQ(first.Uninitialized, 1);
  EXPECT_EQ(first.Freed, 1);
  EXPECT_FALSE(list.ExistsSessionHdl(1));
  EXPECT_EQ(list.GetCount(), 2);  // the empty slot stays
  EXPECT_EQ(Add(list), 1);
  EXPECT_EQ(list.GetSession(2), second);
}

TEST(SessionList, HundredSessionsAtMost) {
  TSessionList list;
  for (int i = 1; i <= kMaxSessionSlots; ++i) ASSERT_EQ(Add(list), i);
  SessionEvents refused;
  std::unique_ptr<TDozSession> session = std::make_unique<FakeSession>(&refused);
  EXPECT_EQ(list.AddSession(session), -1);
  // A refusal must not consume the session. The same object is offered again once slot 50 is free,
  // and only that success empties the caller's pointer.
  EXPECT_NE(session, nullptr);  // still the caller's
  EXPECT_EQ(refused.Freed, 0);
  list.DeleteSession(50);
  EXPECT_EQ(list.AddSession(session), 50);
  EXPECT_EQ(session, nullptr);
}

TEST(SessionList, HandlesOutsideTheListDoNotExist) {
  TSessionList list;
  Add(list);
  Add(list, nullptr, false);
  // Handles 1 and 2 are taken, so these probe zero, a negative value, the first unused handle and
  // one above the limit.
  for (int16_t handle : {0, -1, 3, 101}) {
    SCOPED_TRACE(handle);
    EXPECT_FALSE(list.ExistsSessionHdl(handle));
    EXPECT_FALSE(list.ValidSessionHdl(handle));
    EXPECT_EQ(list.GetSession(handle), nullptr);
  }
  list.DeleteSession(7);  // ignored
  // A null pointer is refused with -1 as well and takes no slot: the count stays at 2.
  std::unique_ptr<TDozSession> none;
  EXPECT_EQ(list.AddSession(none), -1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.ValidSessionHdl(1));
  EXPECT_TRUE(list.ExistsSessionHdl(2));
  EXPECT_FALSE(list.ValidSessionHdl(2));  // registered but not open
}

TEST(SessionList, FreeingTheListUninitializesAndFreesItsSessions) {
  SessionEvents a, b;
  {
    TSessionList list;
    Add(list, &a);
    Add(list, &b);
    // Session a is deleted by hand before the list goes, so a count of 1 for it also proves that
    // the list's destructor does not handle it a second time.
    list.DeleteSession(1);
  }
  EXPECT_EQ(a.Uninitialized, 1);
  EXPECT_EQ(a.Freed, 1);
  EXPECT_EQ(b.Uninitialized, 1);
  EXPECT_EQ(b.Freed, 1);
}

// A session whose Uninitialize fails, as one whose database cannot be closed cleanly.
class FailingSession : public FakeSession {
 public:
  using FakeSession::FakeSession;
  void Uninitialize() override {
    // Counts before throwing, so the attempt is visible although the call fails.
    FakeSession::Uninitialize();
    throw std::runtime_error("cannot close");
  }
};

// The list is freed by its destructor, and an exception leaving a destructor would end the
// process. The failure must therefore be caught inside, and both sessions must still be freed.
TEST(SessionList, FailingUninitializeDoesNotStopTheShutdown) {
  SessionEvents failing, other;
  {
    TSessionList list;
    std::unique_ptr<TDozSession> session = std::make_unique<FailingSession>(&failing);
    ASSERT_EQ(list.AddSession(session), 1);
    Add(list, &other);
  }
  EXPECT_EQ(failing.Uninitialized, 1);
  EXPECT_EQ(failing.Freed, 1);
  EXPECT_EQ(other.Uninitialized, 1);
  EXPECT_EQ(other.Freed, 1);
}

TEST(SessionList, ThreadsGetDistinctHandles) {
  TSessionList list;
  // Sized up front, so each thread appends only to its own inner vector and the test needs no lock
  // of its own.
  std::vector<std::vector<int16_t>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const int16_t handle = Add(list);
        got[t].push_back(handle);
        // Every second session is deleted again, so freed slots are reused while other threads are
        // adding. A thread holds at most 11 at once, 44 for all four, which stays below the limit
        // and keeps refusals out of the test.
        if (i % 2 == 1) {
          list.DeleteSession(handle);
          // A deleted handle may already belong to another thread, so it is marked 0 and left out
          // of the duplicate check.
          got[t].back() = 0;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::set<int16_t> live;
  for (const auto& handles : got) {
    for (int16_t handle : handles) {
      if (handle != 0) {
        EXPECT_TRUE(live.insert(handle).second) << handle;
      }
    }
  }
  // Each of the 4 threads keeps 10 of its 20 sessions.
  EXPECT_EQ(live.size(), 40u);
  for (int16_t handle : live) EXPECT_TRUE(list.ValidSessionHdl(handle));
}

TEST(SessionList, ProcessWideListLivesBetweenStartUpAndShutdown) {
  // Holds only if earlier tests in the same process have freed the list they created. The lookup
  // functions must cope with a list that does not exist, both here and after FreeSessionList.
  EXPECT_EQ(SessionList(), nullptr);
  EXPECT_FALSE(SessionHdlExists(1));
  CreateSessionList();
  ASSERT_NE(SessionList(), nullptr);
  SessionEvents events;
  const int16_t handle = Add(*SessionList(), &events);
  EXPECT_TRUE(SessionHdlExists(handle));
  EXPECT_TRUE(IsValidSessionHdl(handle));
  EXPECT_NE(GetSessionByHdl(handle), nullptr);
  FreeSessionList();
  EXPECT_EQ(SessionList(), nullptr);
  EXPECT_EQ(events.Freed, 1);
  EXPECT_FALSE(IsValidSessionHdl(handle));
  EXPECT_EQ(GetSessionByHdl(handle), nullptr);
}

}  // namespace
