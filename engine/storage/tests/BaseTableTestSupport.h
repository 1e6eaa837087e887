// BaseTableTestSupport: what the base-table tests share — the owned unlock thread that stands in
// for the catalog's (every 5 ms it lets each registered table give back its idle locks), and a
// bounded wait for a condition.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/storage/DozBaseTableLocks.h"

namespace doz::basetabletest {

// Calls every registered CheckUnlock with the current table tick count every 5 ms until it is
// destroyed (the thread is stopped and joined there). Register and unregister from any thread.
class UnlockHarness {
 public:
  using CheckUnlockProc = std::function<void(uint32_t Ticks)>;

  UnlockHarness() : FThread([this] { Run(); }) {}
  ~UnlockHarness() {
    FStop = true;
    FThread.join();
  }
  UnlockHarness(const UnlockHarness&) = delete;
  UnlockHarness& operator=(const UnlockHarness&) = delete;

  // Answers a number for Remove.
  int Add(CheckUnlockProc Proc) {
    std::lock_guard<std::mutex> lock(FMutex);
    FProcs.emplace_back(++FNextId, std::move(Proc));
    return FNextId;
  }
  void Remove(int Id) {
    std::lock_guard<std::mutex> lock(FMutex);
    std::erase_if(FProcs, [Id](const auto& p) { return p.first == Id; });
  }

 private:
  void Run() {
    while (!FStop) {
      {
        std::lock_guard<std::mutex> lock(FMutex);
        for (auto& p : FProcs) p.second(TableTickCount());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::mutex FMutex;
  std::vector<std::pair<int, CheckUnlockProc>> FProcs;
  int FNextId = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;  // last: starts when everything it uses exists
};

// Polls Condition every millisecond for up to Seconds; its last answer.
inline bool WaitFor(const std::function<bool()>& Condition, int Seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace doz::basetabletest
