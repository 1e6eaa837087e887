/*
 * Pushes raw bytes and strings onto the value stack and reads them back in reverse order. Entries
 * carry their own size, so a pop can be checked against it, and a position taken earlier marks how
 * far a later unwind goes. An empty stack has the null position.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/DozValueStack.h"
#include "engine/foundation/dwContainers.h"

namespace doz {
namespace {

TEST(ValueStack, StringEntrySizes) {
  TDozStack stack;
  stack.PushAnsiStr("");
  EXPECT_EQ(stack.StackGetTopSize(), 4);
  stack.PushStringW(u"\u0151ab");
  // Three characters of two bytes and four bytes more make 10; the empty string above takes just
  // those four.
  EXPECT_EQ(stack.StackGetTopSize(), 10);
  String w = u"unchanged";
  stack.PopString(w);
  EXPECT_EQ(w, u"\u0151ab");
  AnsiString a = "unchanged";
  stack.PopString(a);
  EXPECT_EQ(a, "");
  EXPECT_EQ(stack.GetStackPosition(), nullptr);
}

TEST(ValueStack, RecordsComeBackLastInFirstOut) {
  struct Rec {
    int32_t A;
    double B;
  };
  TDozStack stack;
  const Rec r1{1, 1.5}, r2{2, 2.5};
  stack.Push(&r1, sizeof r1);
  stack.PushAnsiStr("mid");
  stack.Push(&r2, sizeof r2);
  Rec out{};
  stack.Pop(&out, sizeof out);
  EXPECT_EQ(out.A, 2);
  AnsiString s;
  stack.PopString(s);
  EXPECT_EQ(s, "mid");
  int32_t first = 0;
  stack.Pop(&first, sizeof first);  // a prefix of the entry
  EXPECT_EQ(first, 1);
}

TEST(ValueStack, UnwindToPositionKeepsThatEntry) {
  TDozStack stack;
  const int32_t a = 1, b = 2, c = 3;
  stack.Push(&a, 4);
  const TDozStackPosition mark = stack.GetStackPosition();
  stack.Push(&b, 4);
  stack.PushStringW(u"c");
  stack.Push(&c, 4);
  // Three entries above the mark go, the string among them, and the marked one stays on top.
  stack.UnwindStack(mark);
  int32_t top = 0;
  stack.Pop(&top, 4);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(stack.GetStackPosition(), nullptr);
}

TEST(ValueStack, UnwindToEmptyPositionEmptiesTheStack) {
  TDozStack stack;
  const TDozStackPosition empty = stack.GetStackPosition();
  stack.PushAnsiStr("x");
  stack.PushAnsiStr("y");
  stack.UnwindStack(empty);
  EXPECT_EQ(stack.GetStackPosition(), nullptr);
}

TEST(ValueStack, BrokenPopsAreRefused) {
  TDozStack stack;
  EXPECT_THROW(stack.Pop(), EdwPreconditionFailed);
  EXPECT_THROW(stack.StackGetTopSize(), EdwPreconditionFailed);
  const int16_t small = 5;
  stack.Push(&small, 2);
  int64_t big = 0;
  // Eight bytes are asked of an entry of two, so the pop is refused before it takes anything.
  EXPECT_THROW(stack.Pop(&big, sizeof big), EdwPreconditionFailed);
  EXPECT_EQ(stack.StackGetTopSize(), 2);   // nothing was removed
  stack.PushAnsiStr("left on the stack");  // freed by the destructor
}

}  // namespace
}  // namespace doz
