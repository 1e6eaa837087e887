// DozFields: the field classes a TDozDataSet makes for its string, wide-string, blob and 64-bit
// integer columns. They behave as the framework's classes of those types; link, relation and
// enumeration texts and the blob cache add their own behaviour on top of them.
#pragma once
#include "platform/data/Fields.h"
#include "platform/runtime/RtlString.h"

namespace components {

using rtl::String;

class TDozDataSet;

// The dataset of a link field (a TDozDataSet column of type dtLink); nullptr for any other field.
TDozDataSet* LinkFieldDataSet(const data::TField& field);

// AsInteger of a link field is the linked record's id (TDozDataSet::GetLinkData/SetLinkData).
class TDozStringField : public data::TStringField {
 public:
  using data::TStringField::TStringField;

 protected:
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override;
};

class TDozWideStringField : public data::TWideStringField {
 public:
  using data::TWideStringField::TWideStringField;

 protected:
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override;
};

class TDozBlobField : public data::TBlobField {
 public:
  using data::TBlobField::TBlobField;
  // The whole content read as UTF-16 code units / written as the text's code units.
  String GetAsWideString() const;
  void SetAsWideString(const String& value);
};

class TDozLargeIntField : public data::TLargeintField {
 public:
  using data::TLargeintField::TLargeintField;
};

}  // namespace components
