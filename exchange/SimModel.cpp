/*
 * Supplies the fallback behaviour of a model that overrides nothing, and its reflected class.
 */
#include "exchange/SimModel.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Sim {

void Model::step() {}

Vorn::DataPoint::QueryResult Model::getDataPoint(const String&, Vorn::InOrOut::Type) {
  return Vorn::DataPoint::QueryResult();
}

const Descriptor* Model::getClassDescriptor() {
  return ClassDescriptor<Model>::get("Sim::Model", nullptr, [](Descriptor&) {});
}

// The initialiser is there for its call, which requests the descriptor during static
// initialisation.
const bool Model::registrator = Model::getClassDescriptor() != nullptr;

}  // namespace Sim
