// Base tables: a films table written by the table itself (records with memo and blob values, a
// unique user index, perhaps a transaction left without commit), one of its files then damaged as
// the input says, and the table opened and read. Whatever the files hold, opening answers 0 or an
// engine error and every read gives its answer; an undamaged table gives back exactly its films,
// with a left-over transaction rolled back.
// Input: byte 1 the number of films (1 to 6), byte 2 flags (bit 0: leave a transaction's redo log
// behind, bit 1: open with Force), byte 3 the file to damage (data, memo, blob, the two index
// files, redo log), then the damages.
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozRelation.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "fuzz/FileTargetSupport.h"

using namespace doz;
using namespace doz::basetabletest;

namespace {

const char* const kTableFiles[] = {"films.tdbt",        "films.tdbm",         "films.tdbb",
                                   "films!Title.tdbi",  "films!sys_Inr.tdbi", "films.tdbr"};

// Writes the table: Count films, and with LeaveLog one more appended and film 1 deleted inside a
// transaction that never ends.
bool WriteFilms(TableSession& Session, const String& Path, int32_t Count, bool LeaveLog) {
  if (CreateFilms(Session, Path) < 0) return false;
  auto table = OpenFilms(Session, Path);
  if (!table || table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr) < 0) return false;
  for (int32_t no = 1; no <= Count; ++no)
    if (AppendFilm(*table, no) != no) return false;
  if (LeaveLog) {
    Session.Services.SetIsolationLevel(tilReadCommited);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    const bool ok = AppendFilm(*table, Count + 1) > 0 && table->ReadRecord(1, rec.data()) == 0 &&
                    table->DeleteRecord(rec.data(), 1) == 0;
    Session.Services.SetIsolationLevel(tilNone);
    if (!ok) return false;
  }
  return table->Close() == 0;
}

}  // namespace

DOZ_FUZZ_TARGET(base_table) {
  dozfuzz::TFuzzInput in(Data, Size);
  const int32_t count = 1 + in.Byte() % 6;
  const uint8_t flags = in.Byte();
  const bool leaveLog = (flags & 1) != 0;
  const bool force = (flags & 2) != 0;
  const std::string target = kTableFiles[in.Byte() % 6];
  dozfuzz::ClearScratchDirectory();
  const bool ownList = RelationList() == nullptr;
  if (ownList) CreateRelationList();
  SetLockPollCount(2);
  {
    TableSession session(1);
    const String path = dozfuzz::TScratchFileSystem::PathOf("films.tdbt");
    dozfuzz::Require(WriteFilms(session, path, count, leaveLog), "the table is written");
    const int damaged = dozfuzz::DamageScratchFile(in, target);

    TDozBaseTable table(session.Services);
    table.SetRights(15);
    table.SetFileName(path);
    int16_t opened = -1;
    try {
      opened = table.Open(force);
      if (opened >= 0) opened = table.Setup(force);
    } catch (const Exception&) {
      opened = -1;
    }
    if (opened < 0) {
      dozfuzz::Require(damaged > 0, "an undamaged table opens");
    } else {
      const int32_t records = table.RecordCount();
      if (damaged == 0) dozfuzz::Require(records == count, "the films are back, none more");
      for (int32_t recNo = 1; recNo <= records && recNo <= 64; ++recNo) {
        try {
          const FilmRecord film = ReadFilm(table, recNo);
          if (damaged == 0)
            dozfuzz::Require(film.Title == FilmTitle(recNo) && film.Notes == FilmNotes(recNo) &&
                                 film.Pic == FilmPic(recNo),
                             "a film reads back with its values");
        } catch (const Exception&) {
          dozfuzz::Require(damaged > 0, "an undamaged film reads");
        }
      }
      const int16_t title = table.GetIndexNo(u"Title");
      if (title >= 0) {
        TDozLongIndexInfo entry;
        int32_t walked = 0;
        for (int16_t r = table.FindFirstIndexInfo(static_cast<TDozIndexNo>(title), entry);
             r == 0 && walked <= records + 64;
             r = table.FindNextIndexInfo(static_cast<TDozIndexNo>(title), entry))
          ++walked;
        if (damaged == 0) dozfuzz::Require(walked == records, "the index walks every film");
      }
      table.Close();
    }
  }
  InitLockSettings();
  if (ownList) FreeRelationList();
}
