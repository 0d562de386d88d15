// What the exchange tests share: the framework started and the numeric types registered (as the
// registration of all data types does before a simulation starts), query results over plain
// buffers, and the text of an id.
#pragma once

#include <string>

#include "exchange/datapoints/DataPointInfo.h"
#include "exchange_types/QueryResult.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"

namespace ExchangeTest {

// n elements of T at data; no group, no extra data.
template <class T>
Vorn::DataPoint::QueryResult pointOver(T* data, Integer n) {
  return Vorn::DataPoint::QueryResult(Instance(static_cast<void*>(data), DescriptorHelper<T>::getDescriptor()), nullptr,
                                      Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), n);
}

inline std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

// A registered element type of two bytes for which no vector or large array is registered.
const Descriptor* unregroupedType();

// The class name of a descriptor, "(null)" for none.
std::string nameOf(const Descriptor* descriptor);

}  // namespace ExchangeTest
