// WorkerReport: how a worker program that a test spawns tells the test what it did: one line on
// its standard output at a time, flushed at once, so that a kill loses no line already said.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/storage/tests/BaseTableTestSupport.h"
#include "platform/runtime/RtlString.h"

namespace doz::basetabletest {

inline void Say(const std::string& Text) {
  std::printf("%s\n", Text.c_str());
  std::fflush(stdout);
}

// Says "fail <What> <Code> <the session's last error>" and gives the worker's exit code.
inline int Fail(TableSession& Session, const std::string& What, int32_t Code) {
  Say("fail " + What + " " + std::to_string(Code) + " " +
      rtl::ToUtf8(Session.Services.LastErrorMsg()));
  return 1;
}

}  // namespace doz::basetabletest
