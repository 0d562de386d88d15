// InstanceList: a batch of values of one type laid out at a fixed stride (mSize bytes from one
// to the next), which it does not own. Its enumerable hands out each value with the list's
// descriptor; the container descriptors enumerate their items with the same enumerable.
#pragma once

#include "framework/reflection/Instance.h"
#include "framework/system/Enumerable.h"

class InstanceList {
 public:
  // Steps through count values stride bytes apart; owns nothing.
  class InstancesEnumerable : public Enumerable<Instance> {
   public:
    InstancesEnumerable(const void* first, Integer count, Integer stride, const Descriptor* type)
        : d(type),
          i(static_cast<Byte*>(const_cast<void*>(first))),
          end(i + static_cast<std::ptrdiff_t>(count) * stride),
          next(stride) {}
    ~InstancesEnumerable() override = default;

    bool getNext(Instance& item) override {
      if (i == end) return false;
      item.set(i, d);
      i += next;
      return true;
    }

    const Descriptor* d;
    Byte* i;
    Byte* end;
    Integer next;
  };
  static_assert(sizeof(InstancesEnumerable) <= 64, "an enumerable fits the caller's storage");

  InstanceList() : mFirst(nullptr), mSize(0), mCount(0), mDescriptor(nullptr) {}
  InstanceList(void* first, Integer size, Integer count, const Descriptor* type)
      : mFirst(first), mSize(size), mCount(count), mDescriptor(type) {}

  Integer getCount() const { return mCount; }
  // Places an enumerable over the values in the caller's storage (its earlier one destroyed).
  void getEnumerable(StoredEnumerator<Instance>& enumerator) const {
    enumerator.create<InstancesEnumerable>(mFirst, mCount, mSize, mDescriptor);
  }

  void* mFirst;
  Integer mSize;
  Integer mCount;
  const Descriptor* mDescriptor;
};
