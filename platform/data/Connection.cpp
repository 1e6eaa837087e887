#include "platform/data/Connection.h"

#include <algorithm>

#include "platform/data/DataSet.h"

namespace data {

TCustomConnection::TCustomConnection(rtl::TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() {
  BeginDestroy();
  while (!FClients.empty()) {
    rtl::TComponent* client = FClients.back().Component;
    FClients.pop_back();
    client->RemoveFreeNotification(this);
  }
}

void TCustomConnection::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

int TCustomConnection::DataSetCount() const {
  return static_cast<int>(std::count_if(FClients.begin(), FClients.end(), [](const Client& c) {
    return dynamic_cast<TDataSet*>(c.Component) != nullptr;
  }));
}

TDataSet* TCustomConnection::DataSets(int index) const {
  int i = 0;
  for (const Client& c : FClients)
    if (auto* ds = dynamic_cast<TDataSet*>(c.Component))
      if (i++ == index) return ds;
  throw rtl::EListError(rtl::Format(u"List index out of bounds (%d)", {index}));
}

void TCustomConnection::RegisterClient(rtl::TComponent* client, TConnectChangeEvent onChange) {
  if (!client) return;
  for (const Client& c : FClients)
    if (c.Component == client) return;
  FClients.push_back({client, std::move(onChange)});
  client->FreeNotification(this);
}

void TCustomConnection::UnRegisterClient(rtl::TComponent* client) {
  auto it = std::find_if(FClients.begin(), FClients.end(), [&](const Client& c) { return c.Component == client; });
  if (it == FClients.end()) return;
  FClients.erase(it);
  client->RemoveFreeNotification(this);
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  std::vector<Client> clients = FClients;
  for (const Client& c : clients)
    if (c.OnChange) c.OnChange(connecting);
}

void TCustomConnection::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != rtl::TOperation::opRemove) return;
  auto it = std::find_if(FClients.begin(), FClients.end(), [&](const Client& c) { return c.Component == component; });
  if (it != FClients.end()) FClients.erase(it);
}

}  // namespace data
