// Table record files, both forms (the heap file of levels 4 to 6 and the level-6 B+ tree file):
// a file created with a small schema (a check, a key, a user type) and the input's records,
// optionally encrypted, damaged as the input says (or the input's bytes as the whole file), then
// opened (its header stream read back into definitions) and walked record by record. A sound file
// gives back its schema and exactly its records; a damaged one answers or raises an engine
// error, and every walk ends.
// Input: byte 1 the mode (bit 0: the rest is the file; bit 1: the B+ tree form; bits 2-3 the
// heap file's level 4, 5 or 6; bits 4-5 no encryption, fast, Blowfish); a record count byte;
// the records' bytes; the damages.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozServices.h"
#include "engine/storage/DozBPlusDataFile.h"
#include "engine/storage/DozHeapDataFile.h"
#include "fuzz/TreeTargetSupport.h"

using namespace doz;

namespace {

class TSourceCalculation : public TDozCalculation {
 public:
  TSourceCalculation(TDozExpressionSyntax Kind, const String& Source)
      : TDozCalculation(Source), FKind(Kind) {}
  TDozExpressionSyntax Kind() const override { return FKind; }
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<TSourceCalculation>(FKind, Source());
  }
  void Prepare(TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  bool IsSame(const TDozCalculation& Other) const override { return Other.Source() == Source(); }
  void Calculate(TDozDataValue&) override {}
  void Calculate(TDozRltnIdx, const uint8_t*, TDozDataValue&) override {}

 private:
  TDozExpressionSyntax FKind;
};

class TSourceCondition : public TDozCondition {
 public:
  TSourceCondition(TDozExpressionSyntax Syntax, const String& Source)
      : TDozCondition(Source), FSyntax(Syntax) {}
  using TDozCondition::Evaluate;
  TDozExpressionSyntax Syntax() const override { return FSyntax; }
  std::unique_ptr<TDozCondition> Clone() const override {
    return std::make_unique<TSourceCondition>(FSyntax, Source());
  }
  void Prepare(const TDozRltnIdxSet&, TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  bool Evaluate(TDozRltnIdxSet&) override { return true; }
  bool Evaluate(TDozRltnIdx, const uint8_t*) override { return true; }
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx, TDozLongIndexInfo&,
                                     TDozLongIndexInfo&) override {
    return -1;
  }

 private:
  TDozExpressionSyntax FSyntax;
};

struct TTableDefs {
  TDozTypeDefs Types{true};
  TDozColumnDefs Columns;
  TDozNamedDefs Checks;
  TDozCandidateKeyDefs Keys{true};
  TDozForeignKeyDefs ForeignKeys{true};
  int32_t Capacity = 1000;
  String Collation;
};

// A record id (B+ form), a string of 20, an integer and a float; a key and a check (level 5 up).
void AddColumns(TTableDefs& Defs, int16_t Level, bool BPlus) {
  if (BPlus) Defs.Columns.Add(u"_Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, Level), 0);
  Defs.Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"Cim", TDozDataType::GetStringType(kColumnTypeString, true, 20, String(), Level),
      kColumnNullable, String()));
  Defs.Columns.Add(u"Ev", TDozDataType::GetDataType(kColumnTypeInteger, true, Level),
                   kColumnNullable);
  Defs.Columns.Add(u"Ar", TDozDataType::GetDataType(kColumnTypeFloat, true, Level),
                   kColumnNullable);
  if (Level >= 5) {
    Defs.Keys.Add(new TDozCandidateKeyDef(u"PK", BPlus ? u"_Id" : u"Ev", true));
    Defs.Checks.Add(std::make_unique<TDozCheckDef>(
        u"Recent", std::make_unique<TSourceCondition>(tesReradUVI, u"Ev > 1900")));
  }
  if (Level >= 6) Defs.Types.Add(new TDozTypeDef(u"Penz", 100, 3));
}

std::unique_ptr<TDozDataFile> MakeFile(TDozServices& Services, bool BPlus,
                                       std::unique_ptr<TDozClientStorage> Storage) {
  if (BPlus) return std::make_unique<TDozBPlusDataFile>(Services, std::move(Storage));
  return std::make_unique<TDozHeapDataFile>(Services, std::move(Storage));
}

}  // namespace

DOZ_FUZZ_TARGET(data_files) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t mode = in.Byte();
  const bool raw = mode & 1;
  const bool bplus = (mode & 2) != 0;
  const int16_t level = bplus ? 6 : static_cast<int16_t>(4 + (mode >> 2) % 3);
  static constexpr TdwEncryptionMethod kMethods[] = {emNone, emFast, emBlowfish, emNone};
  const TdwEncryptionMethod method = kMethods[(mode >> 4) % 4];
  dozfuzz::TScratchPageFile pages("t.tdbt");
  TDozServices services(1);
  services.SetOnCreateCalculation([](TDozExpressionSyntax Kind, const String& Source) {
    return std::unique_ptr<TDozCalculation>(new TSourceCalculation(Kind, Source));
  });
  services.SetOnCreateCondition([](TDozExpressionSyntax Kind, const String& Source) {
    return std::unique_ptr<TDozCondition>(new TSourceCondition(Kind, Source));
  });
  TdwCryptor cryptor;
  cryptor.SetEncryptionMethod(method);
  cryptor.SetKey(u"kulcs");
  if (method != emNone) cryptor.Initialize();
  std::map<int32_t, std::string> records;  // number -> bytes
  int32_t recordSize = 0;
  int damaged = 0;

  if (raw) {
    dozfuzz::WriteScratchFile(pages.Name, in.Rest());
  } else {
    TTableDefs defs;
    AddColumns(defs, level, bplus);
    auto file = MakeFile(services, bplus, pages.MakeStorage(4096));
    dozfuzz::Require(file->NewFile(level, cryptor, defs.Capacity, defs.Collation, defs.Types,
                                   defs.Columns, defs.Checks, defs.Keys, defs.ForeignKeys) == 0,
                     "a table file can be created");
    recordSize = file->RecordSize();
    const int count = in.Byte() % 48;
    for (int i = 0; i < count; ++i) {
      const std::string_view bytes = in.Bytes(static_cast<size_t>(recordSize));
      std::string record(bytes);
      record.resize(static_cast<size_t>(recordSize), '\0');
      if (bplus) {
        const int32_t id = file->ObtainNewRecordId();
        for (int b = 0; b < 4; ++b) record[static_cast<size_t>(b)] = static_cast<char>(id >> (8 * b));
      }
      const int32_t number = file->InsertRecord(record.data());
      dozfuzz::Require(number > 0 && !records.count(number), "a record gets a new number");
      records[number] = record;
    }
    dozfuzz::Require(file->Flush() == 0, "a table file flushes");
    file->Close();
    damaged = dozfuzz::DamageScratchFile(in, pages.Name);
  }
  const bool sound = !raw && damaged == 0;

  TTableDefs read;
  auto file = MakeFile(services, bplus, pages.MakeStorage(4096));
  int16_t opened = -1;
  const bool answered = dozfuzz::Answers([&] {
    file->Storage().Open(false, false);
    opened = file->Open(false, false, cryptor, read.Capacity, read.Collation, read.Types,
                        read.Columns, read.Checks, read.Keys, read.ForeignKeys);
  });
  if (!answered || opened != 0) {
    dozfuzz::Require(!sound, "a written table file opens");
    return;
  }
  if (sound) {
    dozfuzz::Require(file->RecordSize() == recordSize && read.Columns.Count() == (bplus ? 4 : 3),
                     "the schema reads back");
    dozfuzz::Require(file->RecordCount() == static_cast<int32_t>(records.size()),
                     "the file counts its records");
  }
  const int64_t fileSize = static_cast<int64_t>(dozfuzz::ReadScratchFile(pages.Name).size());
  const int32_t size = file->RecordSize();
  const int64_t limit = fileSize / std::max<int32_t>(size, 1) + 2;
  dozfuzz::Require(size > 0 && file->RecordCount() >= 0 && file->RecordCount() < limit,
                   "an open table file counts no more records than the file can hold");
  std::string buffer(static_cast<size_t>(std::max<int32_t>(size, 1)), '\0');
  std::map<int32_t, std::string> walked;
  dozfuzz::Answers([&] {
    int64_t steps = 0;
    for (int32_t no = file->GetFirstRecordNo(); no > 0; no = file->GetNextRecordNo(no)) {
      dozfuzz::Require(++steps <= limit, "a record walk ends");
      if (file->ReadRecord(no, buffer.data()) != 0) break;  // a damaged count: the walk stops
      walked[no] = buffer;
    }
  });
  if (sound) dozfuzz::Require(walked == records, "every record reads back");
  dozfuzz::Answers([&] {
    int64_t steps = 0;
    for (int32_t no = file->GetLastRecordNo(); no > 0; no = file->GetPrevRecordNo(no))
      dozfuzz::Require(++steps <= limit, "a backward record walk ends");
  });
  dozfuzz::Answers([&] { file->ReadIndexNames(); });
  // A change into the (possibly damaged) file.
  dozfuzz::Answers([&] {
    std::string record(static_cast<size_t>(size), 'x');
    if (bplus) {
      const int32_t id = file->ObtainNewRecordId();
      for (int b = 0; b < 4; ++b) record[static_cast<size_t>(b)] = static_cast<char>(id >> (8 * b));
    }
    file->InsertRecord(record.data());
    file->Flush();
  });
  file->Close();
}
