// Every listed class is made by its descriptor and copied from an instance: a class that gains
// a member which cannot be copied must not lose its copy unnoticed.
#include "infrastructure/ModelClasses.h"

#include <type_traits>

#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/CommandControl.h"
#include "infrastructure/controls/Control.h"
#include "infrastructure/controls/DescriptorLink.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/controls/ValueControls.h"
#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/processing/Board.h"
#include "infrastructure/processing/ISolver.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/processing/QueueProcessor.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Run.h"

namespace {

#define VORN_CHECK_MODEL_CLASS(Type, name, superclass, made)                              \
  static_assert(std::is_copy_assignable_v<Type>, "the descriptor of " name " copies it"); \
  static_assert(std::is_default_constructible_v<Type>, name " is made by its descriptor");
VORN_MODEL_CLASSES(VORN_CHECK_MODEL_CLASS)
#undef VORN_CHECK_MODEL_CLASS

}  // namespace
