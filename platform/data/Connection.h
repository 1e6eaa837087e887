// Connection: TCustomConnection, the base of database components: Connected with its connect and
// disconnect steps and events, and the clients (datasets and others) that registered with it and
// hear when it connects or disconnects. A client that is destroyed is dropped by its removal
// notice.
#pragma once
#include <functional>
#include <vector>

#include "platform/data/DataTypes.h"
#include "platform/runtime/Component.h"

namespace data {

class TDataSet;

using TConnectChangeEvent = std::function<void(bool connecting)>;
using TConnectionNotifyEvent = std::function<void(rtl::TComponent* sender)>;

class TCustomConnection : public rtl::TComponent {
 public:
  explicit TCustomConnection(rtl::TComponent* owner = nullptr);
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  // Connecting: BeforeConnect, DoConnect, clients told, AfterConnect. Disconnecting:
  // BeforeDisconnect, clients told, DoDisconnect, AfterDisconnect. No change does nothing.
  virtual void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Registered datasets, in order of registration.
  int DataSetCount() const;
  TDataSet* DataSets(int index) const;
  int ClientCount() const { return static_cast<int>(FClients.size()); }

  // Registers a client (once); `onChange` hears connects and disconnects.
  virtual void RegisterClient(rtl::TComponent* client, TConnectChangeEvent onChange = nullptr);
  virtual void UnRegisterClient(rtl::TComponent* client);

  TConnectionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  // The descendant's own steps.
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  void SendConnectEvent(bool connecting);
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  struct Client {
    rtl::TComponent* Component;
    TConnectChangeEvent OnChange;
  };
  std::vector<Client> FClients;
};

}  // namespace data
