#include "framework/reflection/ThreadModes.h"

template class GenericEnumDescriptor<ThreadModes>;
