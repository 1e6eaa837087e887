// DozTreeBase: the abstract tree interface; its destructor anchors the class here.
#include "engine/storage/DozTreeBase.h"

namespace doz {

TDozTreeBase::~TDozTreeBase() = default;

}  // namespace doz
