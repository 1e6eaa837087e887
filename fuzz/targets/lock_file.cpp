// Lock files: a file another program left (the input's bytes, or a file a live session wrote and
// the input then damaged) joined by two sessions. Whatever the file holds, every operation gives
// its answer or an engine error, two sessions that both logged in never both hold one record, and
// a file shorter than its header (its creator died) takes a session.
// Input: byte 1 the mode (even: sessions write the file, then damages; odd: the rest is the file),
// then for the written file a record number byte and the damages.
#include <memory>

#include "engine/foundation/DozCommon.h"
#include "engine/storage/DozLocks.h"
#include "fuzz/FileTargetSupport.h"

using namespace doz;

namespace {

// Logs a session in; false when the file refused it with an error.
bool TryLogIn(TDozLockFile& Session, const String& Base) {
  try {
    Session.LogIn(Base, 6, false);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

template <typename TAction>
void Try(TAction Action) {
  try {
    Action();
  } catch (const Exception&) {
  }
}

}  // namespace

DOZ_FUZZ_TARGET(lock_file) {
  dozfuzz::TFuzzInput in(Data, Size);
  SetLockPollInterval(1);
  SetLockPollCount(2);
  const bool raw = in.Bool();
  dozfuzz::TScratchFileSystem fs;
  const String base = dozfuzz::TScratchFileSystem::PathOf("t");
  const std::string lockName = "t.tdbl";
  const int32_t recordNo = 1 + in.Byte();

  // The file as a session that stays logged in would leave it: the holder keeps its entry alive
  // while the two sessions below join.
  std::unique_ptr<TDozLockFile> holder;
  size_t rawSize = 0;
  if (raw) {
    const std::string_view file = in.Rest();
    rawSize = file.size();
    dozfuzz::WriteScratchFile(lockName, file);
  } else {
    holder = std::make_unique<TDozLockFile>(fs);
    holder->SetSessionId(7);
    holder->SetSessionName(u"holder");
    dozfuzz::Require(TryLogIn(*holder, base), "a new lock file takes a session");
    holder->LockRecord(recordNo + 1);
    holder->AddRecordMove(3, 4);
    dozfuzz::DamageScratchFile(in, lockName);
  }

  TDozLockFile a(fs), b(fs);
  a.SetSessionId(1);
  a.SetSessionName(u"first");
  b.SetSessionId(2);
  b.SetSessionName(u"second");
  const bool aIn = TryLogIn(a, base);
  const bool bIn = TryLogIn(b, base);
  // A file shorter than its header was left by a creator that died before writing it: with no
  // one else in it, the next session sets it up afresh.
  if (raw && rawSize < static_cast<size_t>(kLockHeaderSize))
    dozfuzz::Require(aIn, "a lock file shorter than its header takes a session");
  for (TDozLockFile* session : {&a, &b}) {
    if (!session->LoggedIn()) continue;
    Try([&] {
      TDozTableUsage usage;
      session->GetLockInfo(usage);
      dozfuzz::Require(usage.UserInfo.size() <= kMaxTableUsageUsers, "usage lists at most 1000");
    });
    Try([&] { session->CheckUpdate(); });
    Try([&] { session->ReadLockWaiters(); });
    Try([&] {
      int32_t from = 0, to = 0;
      for (int i = 0; i < 4 && session->ReadRecordMove(from, to); ++i) {
      }
    });
  }
  if (aIn && bIn) {
    bool aHolds = false;
    Try([&] { aHolds = a.LockRecord(recordNo); });
    bool bHolds = false;
    Try([&] { bHolds = b.LockRecord(recordNo); });
    dozfuzz::Require(!(aHolds && bHolds), "two sessions never hold one record");
    Try([&] {
      if (a.LockTable(tltNone, tltWrite, true)) {
        bool bRead = false;
        Try([&] { bRead = b.LockTable(tltNone, tltRead, true); });
        dozfuzz::Require(!bRead, "a write lock excludes readers");
        a.UnlockTable(tltWrite, tltNone);
      }
    });
    if (aHolds) Try([&] { a.UnlockRecord(recordNo); });
    if (bHolds) Try([&] { b.UnlockRecord(recordNo); });
  }
  Try([&] { b.LogOut(); });
  Try([&] { a.LogOut(); });
  if (holder) Try([&] { holder->LogOut(); });
  dozfuzz::ClearScratchDirectory();
}
