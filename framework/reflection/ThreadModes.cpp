/*
 * Passes a mode with its class descriptor to the shared text writers, and instantiates here the
 * descriptor template the header declares extern.
 */
#include "framework/reflection/ThreadModes.h"

#include "framework/collections/Collections.h"

template class GenericEnumDescriptor<ThreadModes>;

int valueToString(const ThreadModes& mode, String& text) {
  return Collections::appendText(ThreadModes::getClassDescriptor(), &mode, text);
}

int RTvalueToString(const ThreadModes& mode, unsigned size, char* buffer) {
  return Collections::writeTextRT(ThreadModes::getClassDescriptor(), &mode, size, buffer);
}
