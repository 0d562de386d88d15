/*
 * Describes a reflective-memory block's settings to the reflection system, so that the load in
 * VnRfm_sfun::initializeSizes can fill the members by these names; a name changed here no longer
 * matches the settings files that use it.
 */
#include "blocks/rfm/RfmSettings.h"

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"

namespace RFM {

const Descriptor* Settings::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Settings::getClassDescriptor() {
  return ClassDescriptor<Settings>::get("RFM::Settings", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("datas", VORN_FIELD_PLACE(Settings, datas));
    d.addField("boardType", VORN_FIELD_PLACE(Settings, boardType));
    d.addField("pciIndex", VORN_FIELD_PLACE(Settings, pciIndex));
    d.addField("dolphinSwitch", VORN_FIELD_PLACE(Settings, dolphinSwitch));
  });
}

}  // namespace RFM
