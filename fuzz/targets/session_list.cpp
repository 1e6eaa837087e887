// The session list under any sequence of additions, deletions and look-ups with any handle,
// against a model: a handle names a session exactly while it is registered, at most 100 are.
// Input: one operation per byte pair (operation, handle).
#include <map>
#include <memory>

#include "engine/storage/DozSessionList.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

class TFakeSession : public TDozSession {
 public:
  explicit TFakeSession(bool Open) : FOpen(Open) {}
  bool GetIsOpen() override { return FOpen; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}

 private:
  bool FOpen;
};

}  // namespace

DOZ_FUZZ_TARGET(session_list) {
  dozfuzz::TFuzzInput in(Data, Size);
  TSessionList list;
  std::map<int16_t, bool> model;  // handle -> open
  while (!in.Empty()) {
    const uint8_t op = in.Byte();
    const int16_t handle = static_cast<int16_t>(static_cast<int8_t>(in.Byte()) * 3 / 2);
    switch (op % 4) {
      case 0: {
        std::unique_ptr<TDozSession> session = std::make_unique<TFakeSession>((op & 4) != 0);
        const int16_t added = list.AddSession(session);
        if (model.size() >= kMaxSessionSlots) {
          dozfuzz::Require(added == -1 && session != nullptr, "a full list refuses");
        } else {
          dozfuzz::Require(added >= 1 && added <= kMaxSessionSlots && !model.count(added) &&
                               session == nullptr,
                           "a session gets a free handle");
          model[added] = (op & 4) != 0;
        }
        break;
      }
      case 1:
        list.DeleteSession(handle);
        model.erase(handle);
        break;
      default: {
        const auto found = model.find(handle);
        const bool known = found != model.end();
        dozfuzz::Require(list.ExistsSessionHdl(handle) == known, "a handle exists while added");
        dozfuzz::Require((list.GetSession(handle) != nullptr) == known, "look-up agrees");
        dozfuzz::Require(list.ValidSessionHdl(handle) == (known && found->second),
                         "a valid handle names an open session");
        break;
      }
    }
    dozfuzz::Require(list.GetCount() <= kMaxSessionSlots, "at most 100 slots");
  }
}
