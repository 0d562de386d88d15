#include "framework/objects/AutoName.h"

#include "platform/base/Guid.h"

Global<AutoName>& autoName() {
  static Global<AutoName> holder("autoName");
  return holder;
}

String AutoName::getTemporaryName() { return String::format("_%0_", autoName().get()->getNext()); }

String AutoName::getPermanentName(const String& prefix) {
  const Guid guid = Guid::getNew();
  return String::format("%0%1", prefix, guid);
}
