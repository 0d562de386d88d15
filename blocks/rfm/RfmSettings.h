// RFM::Settings: what a reflective-memory block's settings file holds: the block's items in
// order, the board type ("Vmic" or "Dolphin"), the card's PCI index and the Dolphin switch
// ("yes" switches it on). The object links its items; it does not own them.
#pragma once

#include "blocks/rfm/RfmData.h"
#include "framework/objects/Link.h"
#include "platform/base/List.h"

namespace RFM {

class Settings : public Object {
 public:
  Settings() : pciIndex(0) {}

  const Descriptor* getDescriptor() const override;
  ~Settings() override = default;

  // "RFM::Settings" (superclass "Object"): "datas" ("List<Link<RFM::Functor>>"), "boardType",
  // "pciIndex" (U8), "dolphinSwitch".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----

  List<Link<Functor>> datas;
  String boardType;
  U8 pciIndex;
  String dolphinSwitch;
};

}  // namespace RFM
