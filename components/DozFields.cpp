#include "components/DozFields.h"

#include "components/DozBlobs.h"
#include "platform/data/DataSet.h"

namespace components {

String TDozBlobField::GetAsWideString() const {
  String text;
  auto* self = const_cast<TDozBlobField*>(this);
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(self, data::bmRead);
  if (auto* blob = dynamic_cast<TDozBlobStream*>(stream.get()))
    blob->ReadWideString(text, static_cast<int32_t>(blob->Size()));
  return text;
}

void TDozBlobField::SetAsWideString(const String& value) {
  std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(this, data::bmWrite);
  if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size() * 2));
}

}  // namespace components
