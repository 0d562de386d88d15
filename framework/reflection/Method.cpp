/*
 * Runs reflected methods: Method::call passes itself, the object and the argument list to the
 * shared caller, while the MethodsInternal helpers check argument kinds and cast the owner to a
 * required type.
 */
#include "framework/reflection/Method.h"

#include "framework/objects/Object.h"
#include "framework/reflection/Argument.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/Log.h"

Status MethodCaller::call(const Method*, const Object*, const List<const Argument*>&) const { return STATUS_FAILURE; }

Method::Method(const String& methodName, Vorn::SharedPtr<MethodSignatureBuilder> signature,
               Vorn::SharedPtr<MethodCaller> caller, const Descriptor* owner)
    : parent(owner), name(methodName), methodCall(caller) {
  // The builder is used once, here, and not kept; without one the argument list stays empty.
  if (signature) signature->fillArguments(arguments);
}

Status Method::call(const Object* object, const List<const Argument*>& callArguments) const {
  if (!methodCall) {
    Log::dev("Method - call: methodCall is null, avoid to execute it");
    return STATUS_FAILURE;
  }
  return methodCall->call(this, object, callArguments);
}

namespace MethodsInternal {

bool argumentsFit(const List<const Argument*>& arguments, const bool* values, int count) {
  // Surplus arguments are accepted: with count 2, three arguments fit if the first two match,
  // while a single one does not.
  if (arguments.getCount() < count) return false;
  for (int i = 0; i < count; ++i) {
    const Argument* const argument = arguments[i];
    if (argument == nullptr || argument->isValue() != values[i]) return false;
  }
  return true;
}

Object* castOwner(const Object* object, const Descriptor* type, bool log) {
  if (log) Log::dev("TypedMethodCaller - call: Object owner casting");
  // A null object and a failed cast both come back as null, so test the result before use.
  Object* const owner = object != nullptr ? object->getAsObject(type) : nullptr;
  if (log)
    Log::dev(owner == nullptr ? "TypedMethodCaller - call: Casting Failed!"
                              : "TypedMethodCaller - call: Execute method");
  return owner;
}

}  // namespace MethodsInternal
