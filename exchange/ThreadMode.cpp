#include "exchange/ThreadMode.h"

#include "framework/reflection/ClassDescriptor.h"

const Descriptor* ThreadMode::getClassDescriptor() {
  return ClassDescriptor<ThreadMode>::get("ThreadMode", nullptr, [](Descriptor& d) {
    d.addField("mMode", VORN_FIELD_PLACE(ThreadMode, mMode));
    d.addField("mCpu", VORN_FIELD_PLACE(ThreadMode, mCpu));
  });
}

// Registered during static initialisation: exchanger configurations and remote managers name it.
const bool ThreadMode::registrator = ThreadMode::getClassDescriptor() != nullptr;
