/*
 * Gives text fields of link columns an integer value that is the linked record's id, while other
 * fields keep the framework's conversion. LinkFieldDataSet makes that choice for the string and
 * wide-string classes, for reading and writing alike. The blob accessors work differently: each
 * opens a blob stream on the dataset and moves the text through it.
 */
#include "components/DozFields.h"

#include "components/DozBlobs.h"
#include "components/DozDataSet.h"
#include "platform/data/DataSet.h"

namespace components {

TDozDataSet* LinkFieldDataSet(const data::TField& field) {
  auto* dataSet = dynamic_cast<TDozDataSet*>(field.DataSet());
  auto* self = const_cast<data::TField*>(&field);
  // The number is tested before the type lookup, so a field without a positive column number is
  // never looked up.
  return dataSet != nullptr && field.FieldNo() > 0 && dataSet->FieldDataTypeDoz(self) == dtLink ? dataSet : nullptr;
}

int32_t TDozStringField::GetAsInteger() const {
  if (TDozDataSet* dataSet = LinkFieldDataSet(*this)) return dataSet->GetLinkData(const_cast<TDozStringField*>(this));
  return data::TStringField::GetAsInteger();
}

void TDozStringField::SetAsIntegerImpl(int32_t value) {
  if (TDozDataSet* dataSet = LinkFieldDataSet(*this)) return dataSet->SetLinkData(this, value);
  data::TStringField::SetAsIntegerImpl(value);
}

int32_t TDozWideStringField::GetAsInteger() const {
  if (TDozDataSet* dataSet = LinkFieldDataSet(*this))
    return dataSet->GetLinkData(const_cast<TDozWideStringField*>(this));
  return data::TWideStringField::GetAsInteger();
}

void TDozWideStringField::SetAsIntegerImpl(int32_t value) {
  if (TDozDataSet* dataSet = LinkFieldDataSet(*this)) return dataSet->SetLinkData(this, value);
  data::TWideStringField::SetAsIntegerImpl(value);
}

String TDozBlobField::GetAsWideString() const {
  String text;
  auto* self = const_cast<TDozBlobField*>(this);
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(self, data::bmRead);
  // With a stream of another class the text stays empty.
  if (auto* blob = dynamic_cast<TDozBlobStream*>(stream.get()))
    blob->ReadWideString(text, static_cast<int32_t>(blob->Size()));
  return text;
}

void TDozBlobField::SetAsWideString(const String& value) {
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(this, data::bmWrite);
  // The stream counts bytes, two per code unit, so a text of 5 units writes 10. An empty text
  // writes nothing, though the write stream has been opened.
  if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size() * 2));
}

}  // namespace components
