/*
 * Lets any thread change values in the model's memory without writing there itself. A creation
 * method stores a parameter's address, size and text converter under its name; setValue looks
 * these up, converts the text and queues the resulting bytes. The model thread calls update
 * through the delegate, which applies the queue and then publishes the time and the count. The
 * name table is guarded by a mutex that update does not take, while the two counters are shared
 * through atomic references.
 */
#include "plugins/parameters/ParametersService.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/TypedMethod.h"
#include "infrastructure/services/Plugin.h"

namespace {

// Taking the member's address also instantiates createParameter<T>, whose body is in this file
// only. A further parameter type therefore needs its own call in getClassDescriptor.
template <class T>
void addCreationMethod(Descriptor& d) {
  MethodBuilder builder;
  builder.create(&ParametersService::createParameter<T>);
  d.addMethod(String::format("createParameter%0", DescriptorHelper<T>::getDescriptor()->getClassName()), builder);
}

// The view points into text, which must outlive it. Only blanks and tabs are cut, so a line break
// makes the conversion fail.
std::string_view trimmed(const String& text) {
  std::string_view view(text.get(), static_cast<std::size_t>(text.getCount()));
  while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
  while (!view.empty() && (view.back() == ' ' || view.back() == '\t')) view.remove_suffix(1);
  return view;
}

template <class T>
Status convertText(const String& text, void* bytes) {
  const std::string_view view = trimmed(text);
  T value{};
  // from_chars has no overload for bool, so the accepted words are listed; they are
  // case-sensitive, and "True" is refused.
  if constexpr (std::is_same_v<T, bool>) {
    if (view == "true" || view == "1") {
      value = true;
    } else if (view != "false" && view != "0") {
      return STATUS_FAILURE;
    }
  } else {
    const char* const end = view.data() + view.size();
    const auto [stop, error] = std::from_chars(view.data(), end, value);
    // The whole text must be consumed: for an integer type "12abc" stops at 'a' and "3.5" at the
    // point, and both are refused. "300" for an 8-bit type comes back as out of range. The
    // caller's bytes are untouched in each case.
    if (view.empty() || error != std::errc() || stop != end) return STATUS_FAILURE;
  }
  std::memcpy(bytes, &value, sizeof(T));
  return STATUS_SUCCESS;
}

}  // namespace

ParametersService::ParametersService()
    : UpdateCallback(0), updateCount(0), lastUpdateTime(0), mUpdateCallback(this, &ParametersService::update),
      mPending(kPendingCapacity) {
  // The field publishes the address of a member, so the service must stay alive and in place while
  // anyone holds that number.
  UpdateCallback = static_cast<U64>(reinterpret_cast<uintptr_t>(&mUpdateCallback));
}

const Descriptor* ParametersService::getDescriptor() const { return getClassDescriptor(); }

Status ParametersService::addParameter(const String& name, void* address, Convert convert, U32 size) {
  if (address == nullptr) return STATUS_FAILURE;
  const std::lock_guard<std::mutex> hold(mParametersLock);
  // The first registration of a name wins; a second one leaves its address and type as they were.
  if (mParameters.findIndexOf(name) >= 0) return STATUS_FAILURE;
  mParameters.insertItem(name, Parameter{address, convert, size});
  return STATUS_SUCCESS;
}

template <class T>
Status ParametersService::createParameter(const String& name, T* address, ObjectPtr*) {
  // A converter writes sizeof(T) bytes into a pending entry, so a type larger than the entry must
  // fail to compile here.
  static_assert(sizeof(T) <= PendingValues::kValueBytes);
  return addParameter(name, address, &convertText<T>, sizeof(T));
}

Status ParametersService::setValue(const String& name, const String& value) {
  // The entry takes its own copy of address and size, so nothing refers to the table once the lock
  // is released, and the push happens outside it.
  PendingValues::Entry entry{};
  {
    const std::lock_guard<std::mutex> hold(mParametersLock);
    const Integer index = mParameters.findIndexOf(name);
    if (index < 0) return STATUS_FAILURE;
    const Parameter& parameter = mParameters.getValueAt(index);
    if (parameter.convert(value, entry.bytes) == STATUS_FAILURE) return STATUS_FAILURE;
    entry.address = parameter.address;
    entry.size = parameter.size;
  }
  // Success means queued, not yet written: the model's value changes at the next update.
  return mPending.push(entry) ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status ParametersService::update(const U64& time) {
  mPending.applyAll();
  // Stored before the count on purpose: a reader that first loads the count with acquire and sees
  // step N then reads the time of step N or a later one. Swapping the two stores would lose that.
  std::atomic_ref<U64>(lastUpdateTime).store(time, std::memory_order_relaxed);
  // The model thread is the one writer: a plain increment, published by the release store.
  std::atomic_ref<U64> count(updateCount);
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return STATUS_SUCCESS;
}

U64 ParametersService::getUpdateCount() const {
  // atomic_ref<U64> binds only to a non-const reference, hence the cast; nothing but a load is
  // done through it.
  return std::atomic_ref<U64>(const_cast<U64&>(updateCount)).load(std::memory_order_acquire);
}

U64 ParametersService::getLastUpdateTime() const {
  return std::atomic_ref<U64>(const_cast<U64&>(lastUpdateTime)).load(std::memory_order_relaxed);
}

// The form the reflected field's getter takes. The call inside has no argument and so picks the
// public overload, keeping the atomic load in one place.
Status ParametersService::getUpdateCount(U64& value) {
  value = getUpdateCount();
  return STATUS_SUCCESS;
}

Status ParametersService::getLastUpdateTime(U64& value) {
  value = getLastUpdateTime();
  return STATUS_SUCCESS;
}

// The delegate's address is jumped to by the model thread, and the counters are the model
// thread's: none of them is written from outside.
Status ParametersService::refuseWrite(const U64&) { return STATUS_FAILURE; }

Status ParametersService::getParameterNames(List<String>& names) {
  // Held for the whole copy, so a parameter being created at the same time is either fully in the
  // list or absent.
  const std::lock_guard<std::mutex> hold(mParametersLock);
  names.clear();
  for (Integer i = 0; i < mParameters.getCount(); ++i) names.pushBackItem(mParameters.get(i)->index);
  return STATUS_SUCCESS;
}

Status ParametersService::refuseNames(const List<String>&) { return STATUS_FAILURE; }

const Descriptor* ParametersService::getClassDescriptor() {
  return ClassDescriptor<ParametersService>::get("ParametersService", &Service::getClassDescriptor, [](Descriptor& d) {
    // An address of this process: the bridge reads it in the process, nobody outside is served it.
    Field* const callback = d.addField("UpdateCallback", VORN_FIELD_PLACE(ParametersService, UpdateCallback));
    callback->setCustomSetter(&ParametersService::refuseWrite);
    callback->confidential = 1;
    Field* const count = d.addField("updateCount", VORN_FIELD_PLACE(ParametersService, updateCount));
    count->setCustomGetter(&ParametersService::getUpdateCount);
    count->setCustomSetter(&ParametersService::refuseWrite);
    Field* const last = d.addField("lastUpdateTime", VORN_FIELD_PLACE(ParametersService, lastUpdateTime));
    last->setCustomGetter(&ParametersService::getLastUpdateTime);
    last->setCustomSetter(&ParametersService::refuseWrite);
    Field* const names = d.addField("parameters", VORN_FIELD_PLACE(ParametersService, parameters));
    names->setCustomGetter(&ParametersService::getParameterNames);
    names->setCustomSetter(&ParametersService::refuseNames);
    addCreationMethod<F64>(d);
    addCreationMethod<F32>(d);
    addCreationMethod<S64>(d);
    addCreationMethod<I32>(d);
    addCreationMethod<I16>(d);
    addCreationMethod<I8>(d);
    addCreationMethod<U64>(d);
    addCreationMethod<U32>(d);
    addCreationMethod<U16>(d);
    addCreationMethod<U8>(d);
    addCreationMethod<Boolean>(d);
    MethodBuilder builder;
    builder.create(&ParametersService::setValue);
    d.addMethod("setValue", builder);
  });
}

// The plug-in's exports: one service, made on request.
extern "C" {

ApiStatus initialize(Plugin*) {
  ParametersService::getClassDescriptor();
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus getServicesInfos(Plugin* plugin) {
  plugin->setVersion("1.0");
  ServiceInfo info{String("ParametersService")};
  info.category = "Parameters";
  info.description = "real-time parameters of the model, set from any thread, applied at each step";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

// Any other name leaves *service null and reports failure.
ApiStatus createInstance(const String& name, Service** service) {
  *service = name == "ParametersService" ? new ParametersService() : nullptr;
  return ApiStatus(*service != nullptr ? STATUS_SUCCESS : STATUS_FAILURE);
}

}  // extern "C"
