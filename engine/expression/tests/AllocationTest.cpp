// A prepared tree calculates without allocating: every intermediate value lives in a node.
// Counted through the sanitizer allocator's hooks (every malloc and operator new); a build
// without AddressSanitizer counts operator new only. Only the calculating thread counts: the
// catalog's unlock thread may release a lock (and allocate) at any moment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/expression/tests/ExpressionTableSupport.h"
#include "engine/expression/tests/ExpressionTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook installer (its header does not ship with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*MallocHook)(const volatile void*, size_t), void (*FreeHook)(const volatile void*));
#endif

namespace {

std::atomic<long> gAllocations{0};
thread_local bool gCounting = false;

#if defined(__SANITIZE_ADDRESS__)
void CountMalloc(const volatile void*, size_t) {
  if (gCounting) ++gAllocations;
}
void IgnoreFree(const volatile void*) {}
struct TInstallHooks {
  TInstallHooks() { __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree); }
} gInstallHooks;
#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t Size) {
  if (gCounting) ++gAllocations;
  if (void* P = std::malloc(Size != 0 ? Size : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept {
  std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
  std::free(P);
}
#endif

namespace doz {
namespace {

using namespace expressiontest;

// Allocations made by Action while it runs.
template <class F>
long AllocationsOf(F Action) {
  gAllocations = 0;
  gCounting = true;
  Action();
  gCounting = false;
  return gAllocations;
}

// The tables' written records reach their files first: a flush (which the catalog's unlock
// thread may start at any moment) copies what it writes, and would be counted too.
class Allocation : public TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    for (TDozRltnIdx I : {kT, kU}) ASSERT_EQ(Catalog->GetRelation(I)->Flush(false), 0);
  }
};

TEST_F(Allocation, PreparedTreesCalculateWithoutAllocating) {
  auto Arithmetic =
      Additive(Multiplicative(Args(Col(u"Price"), Int(2)), {dboMultiply}), dboPlus, Int(1));
  auto Function = Call(u"Week", Args(Col(u"D")));
  auto Condition = Cond(Cmp(Col(u"D"), tcoEqual, Str(u"12.03.2014")));
  Arithmetic->Prepare(*Context, {});
  Function->Prepare(*Context, {});
  Condition->Prepare(*Context, {});
  Goto(1);
  TResult R1, R2;
  Arithmetic->Calculate(R1.V);  // reads the record into the accessor's buffer
  Function->Calculate(R2.V);
  ASSERT_EQ(Arithmetic->DataType()->GetDouble(R1.V), 22);
  EXPECT_EQ(AllocationsOf([&] {
              for (int I = 0; I < 10000; ++I) Arithmetic->Calculate(R1.V);
            }),
            0);
  EXPECT_EQ(AllocationsOf([&] {
              for (int I = 0; I < 10000; ++I) Function->Calculate(R2.V);
            }),
            0);
  bool Holds = false;
  EXPECT_EQ(AllocationsOf([&] {
              for (int I = 0; I < 10000; ++I) Holds = Condition->Evaluate();
            }),
            0);
  EXPECT_TRUE(Holds);
  // The counter itself sees allocations.
  EXPECT_GT(AllocationsOf([] { delete new int(1); }), 0);
}

}  // namespace
}  // namespace doz
