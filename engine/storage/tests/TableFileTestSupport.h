// TableFileTestSupport: what the tests of the table files share — a fixture with a session's
// services and client storages over a temporary directory, and small expression doubles that
// only keep their source and syntax (the header tests check that texts survive, not that they
// evaluate).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/foundation/DozServices.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/tests/StorageTestSupport.h"

namespace doz::storagetest {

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

// Services of session 1 with the source doubles installed, and page files in a temporary
// directory.
class TableFiles : public TempPageFiles {
 protected:
  TableFiles() : TempPageFiles("tablefiles", 4096) {}
  void SetUp() override {
    TempPageFiles::SetUp();
    FServices.SetOnCreateCalculation([](TDozExpressionSyntax Kind, const String& Source) {
      return std::unique_ptr<TDozCalculation>(new TSourceCalculation(Kind, Source));
    });
    FServices.SetOnCreateCondition([](TDozExpressionSyntax Kind, const String& Source) {
      return std::unique_ptr<TDozCondition>(new TSourceCondition(Kind, Source));
    });
  }
  // A closed client storage named Name, without a cryptor of its own.
  std::unique_ptr<TDozClientStorage> MakeStorage(const String& Name) {
    auto storage = std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs);
    storage->SetName(Name);
    return storage;
  }
  std::string PathOf(const std::string& Name) const { return ToUtf8(FDir.Path()) + "/" + Name; }
  Bytes FileBytes(const std::string& Name) const { return ReadFileBytes(PathOf(Name)); }

  TDozServices FServices{1};
};

// The little-endian integer of Size bytes at Offset.
inline int64_t LittleEndianAt(const Bytes& B, size_t Offset, int Size) {
  uint64_t v = 0;
  for (int i = Size - 1; i >= 0; --i) v = (v << 8) | B.at(Offset + i);
  if (Size < 8 && (v >> (8 * Size - 1)) & 1) v |= ~uint64_t{0} << (8 * Size);
  return static_cast<int64_t>(v);
}

}  // namespace doz::storagetest
