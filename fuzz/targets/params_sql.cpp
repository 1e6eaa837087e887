// The dataset framework's parameter parsing over any SQL text: each ":name" outside literals
// becomes one '?' and one parameter per name, "::" one colon, and a text without a colon
// outside literals stays as it is. Parsing with and without creating gives the same text.
// Input: the SQL text (UTF-8).
#include "fuzz/FuzzSupport.h"
#include "platform/data/Params.h"

using namespace data;

DOZ_FUZZ_TARGET(params_sql) {
  dozfuzz::TFuzzInput in(Data, Size);
  // Without question marks of its own, every '?' of the result stands for one parameter.
  rtl::String sql = in.RestText();
  for (char16_t& c : sql)
    if (c == u'?') c = u'!';
  TParams params;
  const rtl::String created = params.ParseSQL(sql, true);
  TParams untouched;
  dozfuzz::Require(untouched.ParseSQL(sql, false) == created,
                   "parsing with and without creating gives the same text");
  dozfuzz::Require(untouched.Count() == 0, "parsing without creating adds no parameter");

  size_t colons = 0, marks = 0;
  for (char16_t c : sql) colons += c == u':';
  for (char16_t c : created) marks += c == u'?';
  dozfuzz::Require(marks <= colons, "every mark stands for one colon");
  dozfuzz::Require(static_cast<size_t>(params.Count()) <= marks, "at most one parameter per mark");
  if (colons == 0) dozfuzz::Require(created == sql, "a text without colons stays as it is");
  for (int i = 0; i < params.Count(); ++i) {
    const rtl::String& name = params.Items(i)->Name();
    dozfuzz::Require(!name.empty(), "a parameter has a name");
    dozfuzz::Require(params.FindParam(name) == params.Items(i), "one parameter per name");
  }
  // The parameters answer their values by name.
  for (int i = 0; i < params.Count(); ++i) params.Items(i)->SetAsInteger(i);
  for (int i = 0; i < params.Count(); ++i)
    dozfuzz::Require(params.ParamByName(params.Items(i)->Name())->AsInteger() == i,
                     "a parameter is found by its name");
}
