/*
 * Registers the "ISolver" descriptor during static initialisation and supplies defaults, so a
 * solver overrides just what it needs: prepare succeeds, the setters, start and solve do nothing,
 * and callers of getTimings must allow for null.
 */
#include "infrastructure/processing/ISolver.h"

#include "framework/reflection/ClassDescriptor.h"

const bool ISolver::registrator = ISolver::getClassDescriptor() != nullptr;

const Descriptor* ISolver::getDescriptor() const { return getClassDescriptor(); }

Status ISolver::prepare(F64) { return STATUS_SUCCESS; }

void ISolver::setNbPartitions(Integer) {}

void ISolver::setExportAdmittanceStatus(ExportStatus) {}

void ISolver::setNetworkName(const String&) {}

void ISolver::start() {}

void ISolver::solve() {}

const SolverTimings* ISolver::getTimings() { return nullptr; }

const Descriptor* ISolver::getClassDescriptor() {
  return ClassDescriptor<ISolver>::get("ISolver", &Object::getClassDescriptor, [](Descriptor&) {});
}
