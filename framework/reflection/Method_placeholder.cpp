// Placeholder until reflected methods are built (see Method_placeholder.h).
#include "framework/reflection/Method_placeholder.h"

#include "platform/base/Log.h"

// A caller class that does not override this reports failure rather than a call that never
// happened.
Status MethodCaller::call(const Method*, const Object*, const List<const Argument*>&) const { return STATUS_FAILURE; }

Method::Method(const String& methodName, Vorn::SharedPtr<MethodSignatureBuilder> signature,
               Vorn::SharedPtr<MethodCaller> caller, const Descriptor* owner)
    : parent(owner), name(methodName), methodCall(caller) {
  // Signatures are gathered once, at construction; the builder itself is not stored.
  if (signature) signature->fillArguments(arguments);
}

Status Method::call(const Object* object, const List<const Argument*>& callArguments) const {
  if (!methodCall) {
    Log::dev("Method - call: methodCall is null, avoid to execute it");
    return STATUS_FAILURE;
  }
  // Passing this lets the caller read the method's name and signatures.
  return methodCall->call(this, object, callArguments);
}
