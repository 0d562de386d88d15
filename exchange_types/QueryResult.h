// What a data point lookup answers (the model, a driver interface or an exchanger): where the
// data lies, of which type, how many elements, the connection group that serves it, and the
// point's type-specific parameters (bit masks, quantizer records, block ids) as extra data.
//
// A QueryResult is a value: a copy shares the extra data (one more reference), and assignment
// releases the previous extra data. Null instance data means that the point was not found.
#pragma once

#include "framework/reflection/Instance.h"
#include "framework/reflection/PolymorphicClass.h"
#include "framework/system/SharedPtr.h"

namespace Vorn {

class ConnectionGroup;

namespace DataPoint {

// The base of every data point's extra data; it holds nothing itself. Reflected as
// "Vorn::DataPoint::ExtraData" (registered during static initialisation), so that peers can
// name a subclass in the text they send.
class ExtraData : public PolymorphicClass {
 public:
  ExtraData() = default;
  ExtraData(const ExtraData&) = default;
  ExtraData& operator=(const ExtraData&) = default;
  ~ExtraData() override = default;

  const Descriptor* getDescriptor() const override;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

class QueryResult {
 public:
  // No instance, no group, no extra data, one element.
  QueryResult() : instance(), group(nullptr), instanceExtraData(), numDataPoint(1) {}
  QueryResult(const Instance& instance, ConnectionGroup* group, const SharedPtr<ExtraData>& extraData,
              Integer numDataPoint)
      : instance(instance), group(group), instanceExtraData(extraData), numDataPoint(numDataPoint) {}

  bool hasData() const { return instance.instance != nullptr; }

  Instance instance;
  // Null for process-side points and when the serving exchanger's own group of the direction
  // is meant.
  ConnectionGroup* group;
  SharedPtr<ExtraData> instanceExtraData;
  // Elements of the instance's type at its address.
  Integer numDataPoint;
};

}  // namespace DataPoint
}  // namespace Vorn
