// Any bytes as a token buffer for the two evaluation entries of the flat interface, on the
// current record of a three-record table Film (Title, Price) of a fresh directory database.
// DozSessEvaluate answers the requested type's code (its value written within the buffer), -103
// or -7 with the session's last error set; DozSessEvaluateSelection answers 0, 1 or -7. Nothing
// crashes, hangs or reads past the tokens.
// Input: one byte choosing the result type (float, integer, wide string, boolean) and the record
// (bits 2..3), then the code bytes.
#include <filesystem>
#include <vector>

#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceJobs.h"
#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozStatement.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(tpl_evaluate) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t options = in.Byte();
  constexpr int16_t kTypes[] = {kColumnTypeFloat, kColumnTypeBigInt, kColumnTypeWideString, kColumnTypeBoolean};
  const int16_t type = kTypes[options & 3];
  std::vector<uint8_t> tokens(4);
  while (!in.Empty()) tokens.push_back(in.Byte());
  const int32_t length = static_cast<int32_t>(tokens.size() - 4);
  for (int I = 0; I < 4; ++I) tokens[static_cast<size_t>(I)] = static_cast<uint8_t>(length >> (8 * I));

  const std::string dir = dozfuzz::ScratchDirectory() + "/evaluate";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const String db = rtl::FromUtf8(dir);
  EngineShutdown();
  RegisterHandleInterfaceSteps();
  EngineStartup();
  const int16_t sess = DozSessCreate(db.c_str());
  dozfuzz::Require(sess > 0 && DozSessOpenDb(sess, db.c_str(), u"", u"", 0, 0) == 0, "the database opens");
  for (const char16_t* text : {u"CREATE TABLE Film (Title VARCHAR(20), Price FLOAT)",
                                u"INSERT INTO Film VALUES ('A', 4.0); INSERT INTO Film VALUES ('B', 12.5); "
                                u"INSERT INTO Film VALUES ('C', 20.0)"}) {
    TDozStatement setup(TDozLocalSession::GetLocalSession(sess).Catalog());
    dozfuzz::Require(setup.SetText(text) >= 0 && setup.Prepare() >= 0 && setup.Execute() >= 0, "the fixture is made");
  }
  int16_t rltn = DozSessFindRltnHdl(sess, u"Film");
  if (rltn <= 0) rltn = DozSessOpenTable(sess, u"Film", u"", 15, true, false);
  const int16_t tbl = rltn > 0 ? DozTableCreate(rltn, u"f") : -1;
  dozfuzz::Require(tbl > 0, "the table opens");
  DozTableSetRecNo(tbl, static_cast<uint32_t>(((options >> 2) & 3) % 3 + 1));
  std::vector<uint8_t> result(64, 0xAA);
  const int16_t answer = DozSessEvaluate(sess, 0, {tbl}, type, tokens.data(), result.data(), 16);
  dozfuzz::Require(answer == -7 || answer == -103 || answer == TDozDataType::GetZuvudODDataType(type)->ColumnType(),
                   "an evaluation gives a value, -103 or -7");
  for (size_t I = 16; I < result.size(); ++I) dozfuzz::Require(result[I] == 0xAA, "nothing is written past the buffer");
  const int16_t selection = DozSessEvaluateSelection(sess, 0, {tbl}, tokens.data());
  dozfuzz::Require(selection == 0 || selection == 1 || selection == -7, "a condition holds, not, or -7");
  DozTableDelete(tbl);
  EngineShutdown();
  UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
  UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
}
