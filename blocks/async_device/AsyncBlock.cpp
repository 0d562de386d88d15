#include "blocks/async_device/AsyncBlock.h"

#include "framework/reflection/ClassDescriptor.h"

const Descriptor* AsyncBlock::getDescriptor() const { return getClassDescriptor(); }

AsyncBlock::~AsyncBlock() = default;

void AsyncBlock::initialize(Simulink*) {}

void AsyncBlock::start() {}

void AsyncBlock::stop() {}

void AsyncBlock::update(Simulink*) {}

const Descriptor* AsyncBlock::getClassDescriptor() {
  return ClassDescriptor<AsyncBlock>::get("AsyncBlock", &Object::getClassDescriptor, [](Descriptor&) {});
}
