// Blob values as a record stores them: the type word and a linked file's name with its length
// prefix. Any bytes give the value's content start and name, or the damage error naming the
// field; nothing is read past the bytes. Input: the stored value's bytes.
#include <vector>

#include "components/DozBlobs.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Exceptions.h"

using namespace components;

DOZ_FUZZ_TARGET(blob_value) {
  dozfuzz::TFuzzInput in(Data, Size);
  const std::string_view bytes = in.Rest();
  const std::vector<uint8_t> value(bytes.begin(), bytes.end());
  try {
    const TDozBlobValueInfo info = DecodeBlobValue(value, u"FOTO");
    dozfuzz::Require(info.Start <= value.size(), "the content starts inside the value");
    dozfuzz::Require(value.empty() || info.Start >= 2, "a value's content follows its type word");
    if (info.Embedded) {
      dozfuzz::Require(info.LinkedName.empty(), "an embedded value names no file");
    } else {
      dozfuzz::Require(info.Start == 4 + info.LinkedName.size(), "a linked value's content follows its name");
    }
    dozfuzz::Require(info.Format >= tbfUnknown && info.Format <= tbfPNG, "the format is one of the known ones");
  } catch (const rtl::EDatabaseError& error) {
    dozfuzz::Require(error.Message() == u"Blob value of field \"FOTO\" is damaged", "the damage error names the field");
  }
}
