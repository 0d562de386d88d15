// PushConnection: the sending side of a push connection, which carries a stream of values into
// one field of an object without one request per value. It comes from the openPushConnection of
// an object pointer and is owned through its reference count.
#pragma once

#include "framework/reflection/InstanceList.h"
#include "framework/system/SharedPtr.h"

class PushConnection : public Vorn::RefCounted {
 public:
  ~PushConnection() override = default;
  virtual void close() {}
  // One batch of values of the connection's type, in order.
  Status push(const InstanceList& data) { return pushData(data); }

 protected:
  virtual Status pushData(const InstanceList& data) = 0;
};
