#include "infrastructure/services/Driver.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {

const bool Driver::registrator = Driver::getClassDescriptor() != nullptr;

Status Driver::open() { return STATUS_FAILURE; }

Board* Driver::openBoard(void*) { return nullptr; }

Status Driver::read() { return STATUS_FAILURE; }

Status Driver::write() { return STATUS_FAILURE; }

Status Driver::update() { return STATUS_FAILURE; }

Status Driver::close() { return STATUS_FAILURE; }

const Driver::Boards* Driver::getBoards() const { return nullptr; }

Driver::Boards* Driver::getBoards() { return nullptr; }

const Descriptor* Driver::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Driver::getClassDescriptor() {
  return ClassDescriptor<Driver>::get("Vorn::Driver", &Service::getClassDescriptor, [](Descriptor&) {});
}

}  // namespace Vorn
