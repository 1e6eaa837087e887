// The libFuzzer entry of one target executable: the executable holds exactly one target.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dozfuzz::SetAbortOnFailure(true);
  if (dozfuzz::FuzzTargets().size() != 1) {
    std::fprintf(stderr, "a fuzz executable holds exactly one target\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  dozfuzz::FuzzTargets().front().Function(Data, Size);
  return 0;
}
