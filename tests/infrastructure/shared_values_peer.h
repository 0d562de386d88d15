// The debugging peer's "shared_values" object: names with text values, set by "setValue" and
// read by "getValue" (found false while a name has none). With a report stream, each call is
// written as a line ("setValue NAME", "getValue NAME found 0|1"), so tests can count them.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "framework/objects/Object.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"

namespace VornTest {

class SharedValues : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<SharedValues>::get("DebugPeer::SharedValues", &Object::getClassDescriptor, [](Descriptor& d) {
      MethodBuilder set;
      set.create(&SharedValues::setValue);
      d.addMethod("setValue", set);
      MethodBuilder get;
      get.create(&SharedValues::getValue);
      d.addMethod("getValue", get);
    });
  }

  Status setValue(String name, String value) {
    std::lock_guard<std::mutex> hold(mLock);
    mValues[name.get()] = value.get();
    if (report != nullptr) std::fprintf(report, "setValue %s\n", name.get());
    return STATUS_SUCCESS;
  }
  Status getValue(String name, String* value, bool* found) {
    std::lock_guard<std::mutex> hold(mLock);
    const auto it = mValues.find(name.get());
    *found = it != mValues.end();
    if (*found) *value = String(it->second.c_str());
    if (report != nullptr) std::fprintf(report, "getValue %s found %d\n", name.get(), *found ? 1 : 0);
    return STATUS_SUCCESS;
  }

  std::FILE* report = nullptr;

 private:
  std::mutex mLock;
  std::map<std::string, std::string> mValues;
};

}  // namespace VornTest
