// Placeholder until the type commands are built: the handlers of "type" and "type_search"
// answer nothing and fail.
#include "framework/reflection/Descriptors.h"

#include "framework/reflection/Descriptor.h"

Status Descriptors::processGetCommand(const List<String>&, String&) { return STATUS_FAILURE; }

Status Descriptors::processSearchCommand(const List<String>&, String&) { return STATUS_FAILURE; }
