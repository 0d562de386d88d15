// What the tests of calls by text and between processes serve: a model of two points, "speed"
// (one F64) and "torque" (four F64 with extra data); that extra data, a class derived from the
// points' extra data whose JSON text holds escaped line ends, backslashes and quotes, registered
// in every process that links this header; and a factory of exchangers that serve nothing.
#pragma once

#include <string>

#include "exchange/exchangers/SyncExchangerFactory.h"
#include "exchange_types/QueryResult.h"
#include "framework/reflection/ClassDescriptor.h"
#include "tests/exchange/subsystem_pair.h"

namespace ExchangeCalls {

class NoteExtraData : public Vorn::DataPoint::ExtraData {
 public:
  NoteExtraData() = default;
  NoteExtraData(const String& text, F64 value) : note(text), gain(value) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<NoteExtraData>::get("ExchangeCalls::NoteExtraData",
                                               &Vorn::DataPoint::ExtraData::getClassDescriptor, [](Descriptor& d) {
                                                 d.addField("note", VORN_FIELD_PLACE(NoteExtraData, note));
                                                 d.addField("gain", VORN_FIELD_PLACE(NoteExtraData, gain));
                                               });
  }

  String note;
  F64 gain = 0.0;
};

// Registered when the program loads: the peer's extra data arrives by this name.
inline const bool gNoteExtraDataRegistered = NoteExtraData::getClassDescriptor() != nullptr;

inline constexpr const char* kNote = "first line\nsecond line\r\nC:\\path \"quoted\"";

// Exchangers that serve nothing, made by a factory the tests register under a key of their own.
class PlainExchanger : public Vorn::SyncExchanger {
 public:
  explicit PlainExchanger(const Vorn::ExchangerId& id) : Vorn::SyncExchanger(id) {}
};
class PlainExchangerFactory : public SyncExchangerAbstractFactory {
 public:
  Vorn::SyncExchanger* create(SyncExchangerManager*, const Vorn::ExchangerId& id) override {
    return new PlainExchanger(id);
  }
};

// "speed" (1 element, no extra data) and "torque" (4 elements, a NoteExtraData).
class CallsModel : public ExchangeTest::PointModel {
 public:
  CallsModel() {
    values["speed"] = 1.5;
    values["torque"] = 0.0;
    extras["torque"] = Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(new NoteExtraData(String(kNote), 2.5));
  }
  Vorn::DataPoint::QueryResult getDataPoint(const String& id, Vorn::InOrOut::Type direction) override {
    Vorn::DataPoint::QueryResult point = ExchangeTest::PointModel::getDataPoint(id, direction);
    if (ExchangeTest::text(id) == "torque") {
      point = Vorn::DataPoint::QueryResult(Instance(torque, DescriptorHelper<F64>::getDescriptor()), nullptr,
                                           point.instanceExtraData, 4);
    }
    return point;
  }
  F64 torque[4] = {0, 0, 0, 0};
};

}  // namespace ExchangeCalls
