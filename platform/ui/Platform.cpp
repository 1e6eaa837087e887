#include "platform/ui/Platform.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace ui {

namespace {

// Without a window system nothing is shown, and whatever would wait for a user is refused with
// an error that names it, rather than answering for the user.
class THeadlessPlatform : public TPlatformService {
 public:
  std::unique_ptr<TPeer> CreatePeer(TUiComponent&) override { return nullptr; }
  void RunModal(TCustomForm& form) override {
    throw rtl::EInvalidOperation(u"No window system to show \"" + form.Name() + u"\"");
  }
  void RunMessageLoop(TCustomForm& mainForm) override { RunModal(mainForm); }
  void ProcessMessages() override {}
  int MessageBox(const String& text, const String&, unsigned) override {
    throw rtl::EInvalidOperation(u"No window system to show the message \"" + text + u"\"");
  }
  bool InputQuery(const String& caption, const String&, String&) override {
    throw rtl::EInvalidOperation(u"No window system to show \"" + caption + u"\"");
  }
  bool ExecuteDialog(TCommonDialog& dialog) override {
    throw rtl::EInvalidOperation(u"No window system to show \"" + dialog.Name() + u"\"");
  }
  void TimerChanged(TTimer&) override {}
  void CursorChanged(TCursor) override {}
};

THeadlessPlatform gHeadless;
TPlatformService* gInstalled = nullptr;
String gClipboard;  // the clipboard of a platform without a window system

}  // namespace

String TPlatformService::ClipboardText() { return gClipboard; }

void TPlatformService::SetClipboardText(const String& text) { gClipboard = text; }

TPlatformService& Platform() { return gInstalled ? *gInstalled : gHeadless; }

TPlatformService* InstallPlatform(TPlatformService* service) {
  TPlatformService* previous = gInstalled;
  gInstalled = service;
  return previous;
}

TUiComponent::~TUiComponent() = default;

void TUiComponent::CreatePeer() {
  if (!FPeer) FPeer = Platform().CreatePeer(*this);
}

void TUiComponent::Changed(std::string_view property) const {
  if (FPeer) FPeer->PropertyChanged(property);
}

}  // namespace ui
