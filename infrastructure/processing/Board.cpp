/*
 * Registers the fieldless descriptor "Vorn::Board" during static initialisation and supplies the
 * defaults that drivers override; uninitialize has no status, so leaving it out goes unreported,
 * unlike the other operations.
 */
#include "infrastructure/processing/Board.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {

const bool Board::registrator = Board::getClassDescriptor() != nullptr;

const Descriptor* Board::getDescriptor() const { return getClassDescriptor(); }

Status Board::initialize() { return STATUS_FAILURE; }

void Board::uninitialize() {}

Status Board::selfTest() { return STATUS_FAILURE; }

Status Board::read() { return STATUS_FAILURE; }

Status Board::write() { return STATUS_FAILURE; }

Status Board::update() { return STATUS_FAILURE; }

const Descriptor* Board::getClassDescriptor() {
  return ClassDescriptor<Board>::get("Vorn::Board", &Object::getClassDescriptor, [](Descriptor&) {});
}

}  // namespace Vorn
