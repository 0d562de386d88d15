// The runtime adapter's model side: how the process's main manager reaches the model. Its two
// callbacks answer a model data point by id and offer each new connection to the model's input
// and output blocks first.
//
//   id                 direction   answered from
//   "VnInput:" name    INPUT       the VnInput block's output port (the exchange writes it)
//   "VnOutput:" name   OUTPUT      the VnOutput block's input port (the exchange reads it)
//   any other text     INPUT       the model's parameter table
//                      OUTPUT      the model's signal table
//
// A block's data point carries a BlockId as extra data, so that the connection made over it can
// be handed back to the very block, which then drives it from its own step.
#pragma once

#include "exchange/adapter/VornRtModel.h"
#include "exchange_types/QueryResult.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

namespace Vorn {
class Connection;
class ConnectionPoint;
}  // namespace Vorn

class VornSyncExchangerManager {
 public:
  // Marks a data point as a block's: the whole id the block is registered under. Reflected
  // "VornSyncExchangerManager::BlockId" (base "Vorn::DataPoint::ExtraData", field "dataPointId"),
  // so that a peer can name it; its text form is its JSON object.
  class BlockId : public Vorn::DataPoint::ExtraData {
   public:
    BlockId() = default;
    explicit BlockId(const String& id) : dataPointId(id) {}
    BlockId(const BlockId& other) : Vorn::DataPoint::ExtraData(), dataPointId(other.dataPointId) {}
    BlockId& operator=(const BlockId& other) {
      dataPointId = other.dataPointId;
      return *this;
    }
    ~BlockId() override = default;

    const Descriptor* getDescriptor() const override;
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    // Makes a new BlockId of id the result's extra data, releasing what it held.
    static void setDataPointBlockId(Vorn::DataPoint::QueryResult& result, const String& id);
    // instance, no group, a new BlockId of id, one element.
    static Vorn::DataPoint::QueryResult getDataPoint(const Instance& instance, const String& id);

    String dataPointId;
  };

  explicit VornSyncExchangerManager(VornRtModel* model) : mModel(model) {}
  VornSyncExchangerManager(const VornSyncExchangerManager&) = delete;
  VornSyncExchangerManager& operator=(const VornSyncExchangerManager&) = delete;

  // The model data point of id in direction (table above). An unknown "VnInput:" block is a
  // level-4 message; every other miss is silent. Empty: no instance, count 1.
  Vorn::DataPoint::QueryResult getDataPoint(const String& id, Vorn::InOrOut::Type direction);
  // 0 when the block named by the point's BlockId took the connection (it drives it from then
  // on); -1 when the manager must drive it itself: no BlockId, no such block of the direction.
  Status connectionRegistration(const Vorn::ConnectionPoint& point, Vorn::Connection* connection,
                                Vorn::InOrOut::Type direction);

  // Not owned: the process's model tables.
  VornRtModel* mModel;
};
