#include "infrastructure/matlab/MatlabCommands.h"

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"

namespace Matlab {

const Descriptor* SeparateCommand::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* SeparateCommand::getClassDescriptor() {
  return ClassDescriptor<SeparateCommand>::get("Matlab::SeparateCommand", &Vorn::ProcessingItem::getClassDescriptor,
                                               [](Descriptor& d) {
                                                 d.addField("modelPath", VORN_FIELD_PLACE(SeparateCommand, modelPath));
                                                 d.addField("preCompileCmd",
                                                            VORN_FIELD_PLACE(SeparateCommand, preCompileCmd));
                                                 d.addField("postCompileCmd",
                                                            VORN_FIELD_PLACE(SeparateCommand, postCompileCmd));
                                               });
}

const Descriptor* SingleCommand::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* SingleCommand::getClassDescriptor() {
  return ClassDescriptor<SingleCommand>::get("Matlab::SingleCommand", &Vorn::ProcessingItem::getClassDescriptor,
                                             [](Descriptor& d) {
                                               d.addField("command", VORN_FIELD_PLACE(SingleCommand, command));
                                               d.addField("result", VORN_FIELD_PLACE(SingleCommand, result));
                                               d.addField("connectionId",
                                                          VORN_FIELD_PLACE(SingleCommand, connectionId));
                                               d.addField("operationStatus",
                                                          VORN_FIELD_PLACE(SingleCommand, operationStatus));
                                             });
}

}  // namespace Matlab
