// The copy of each listed class is what the list says: a class that gains a resource member
// must not become copyable by accident, nor a copied class lose its copy.
#include "infrastructure/RootServiceClasses.h"

#include <type_traits>

#include "infrastructure/ChildApplication.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "infrastructure/SessionRoot.h"
#include "infrastructure/SignalBlocks.h"
#include "infrastructure/parameter_model/ParameterDefinition.h"
#include "infrastructure/processing/DeferredQueueProcessor.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Service.h"
#include "infrastructure/services/ServiceInfo.h"
#include "infrastructure/services/ServiceLauncher.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/simulation/Simulation.h"

namespace {

#define VORN_CHECK_COPY(Type, name, superclass, copy)                                                  \
  static_assert(std::is_copy_assignable_v<Type> ==                                                     \
                    (RootServiceClasses::Copy::copy == RootServiceClasses::Copy::Copied),             \
                "the copy of " name " is not what the class list says");                              \
  static_assert(std::is_default_constructible_v<Type>, name " is made by its descriptor");
VORN_ROOT_SERVICE_CLASSES(VORN_CHECK_COPY)
#undef VORN_CHECK_COPY

}  // namespace
