#include "framework/reflection/NativeDescriptor.h"

#include <cfloat>
#include <cmath>

#include "framework/reflection/Descriptors.h"
#include "platform/base/Log.h"

// ---- conversions from F64 ----

namespace {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// d truncated toward zero, modulo 2^64; NaN and the infinities give 0. Below 2^63 in magnitude
// the truncation converts exactly; beyond, fmod is exact and the sum stays representable.
U64 truncatedModulo64(double d) {
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  if (t >= -kTwo63 && t < kTwo63) return static_cast<U64>(static_cast<S64>(t));
  double r = std::fmod(t, kTwo64);
  if (r < 0) r += kTwo64;
  return static_cast<U64>(r);
}

// Rounds as IEEE does to nearest, ties to even; beyond the largest float the halfway point to
// the next power is where the infinity begins (the largest float's last bit is odd, so the tie
// goes to the infinity).
float roundToFloat(double d) {
  if (!std::isfinite(d) || std::fabs(d) <= static_cast<double>(FLT_MAX)) return static_cast<float>(d);
  const double halfway = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  const float magnitude = std::fabs(d) < halfway ? FLT_MAX : INFINITY;
  return d < 0 ? -magnitude : magnitude;
}

}  // namespace

namespace NativeConversion {

template <class T>
T fromF64(double d) {
  if constexpr (std::is_same_v<T, bool>) {
    return d > 0.0;
  } else if constexpr (std::is_same_v<T, float>) {
    return roundToFloat(d);
  } else if constexpr (std::is_same_v<T, double>) {
    return d;
  } else {
    return static_cast<T>(truncatedModulo64(d));
  }
}

#define VORN_FROM_F64(T) template T fromF64<T>(double);
VORN_NATIVE_TYPES(VORN_FROM_F64)
#undef VORN_FROM_F64

}  // namespace NativeConversion

// ---- shared parts ----

bool NativeDescriptorBase::isText(const Descriptor* type) {
  return type->isADescriptor(DescriptorHelper<String>::getDescriptor());
}

bool NativeDescriptorBase::isF64(const Descriptor* type) {
  return type->isADescriptor(DescriptorHelper<F64>::getDescriptor());
}

void NativeDescriptorBase::reportUnreadText(const String& text) const {
  // The text may come from outside: only its beginning goes to the log.
  const int shown = 64;
  String start = text.getSubString(0, shown);
  if (text.getCount() > shown) start.append("...");
  Log::warning(
      String::format("%0: the text \"%1\" is not a value of this type; the value is left unchanged", getClassName(), start)
          .get());
}

Status NativeDescriptorBase::reportBinary(Status status, const char* what) const {
  if (status != STATUS_SUCCESS) {
    Log::dev(String::format("%0: binary %1 failed", getClassName(), what).get());
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

// ---- the table of native types and their implicit casts ----

namespace {

template <class... Sources>
struct CastSources {};

template <class T>
struct NativeRow;

#define VORN_ROW(T, literal, ...)                        \
  template <>                                            \
  struct NativeRow<T> {                                  \
    static constexpr const char* name = literal;         \
    typedef CastSources<__VA_ARGS__> Sources;            \
  };

VORN_ROW(U64, "U64", S64, U32, I32, U16, I16, U8, I8)
VORN_ROW(S64, "S64", U64, U32, I32, U16, I16, U8, I8)
VORN_ROW(U32, "U32", I32, U16, I16, U8, I8)
VORN_ROW(I32, "I32", U32, U16, I16, U8, I8)
VORN_ROW(U16, "U16", I16, U8, I8)
VORN_ROW(I16, "I16", U16, U8, I8)
VORN_ROW(U8, "U8", I8)
VORN_ROW(I8, "I8", U8)
VORN_ROW(F32, "F32", U64, S64, U32, I32, U16, I16, U8, I8)
VORN_ROW(F64, "F64", U64, S64, U32, I32, U16, I16, U8, I8)
VORN_ROW(bool, "Boolean")
#undef VORN_ROW

template <class T, class... Sources>
void registerCasts(NativeDescriptor<T>& descriptor, CastSources<Sources...>) {
  (descriptor.template registerImplicitCast<Sources>(), ...);
}

}  // namespace

namespace DescriptorsInternal {

template <class T>
const Descriptor* findOrCreateNative() {
  static const String name(NativeRow<T>::name);
  if (const Descriptor* found = Descriptors::get(name)) return found;
  // Registered by its constructor before its casts: a cast's source that has T among its own
  // sources finds this descriptor in the registry.
  NativeDescriptor<T>* created = new (std::nothrow) NativeDescriptor<T>(name);
  if (created == nullptr) return nullptr;
  registerCasts(*created, typename NativeRow<T>::Sources());
  return created;
}

#define VORN_FIND_NATIVE(T) template const Descriptor* findOrCreateNative<T>();
VORN_NATIVE_TYPES(VORN_FIND_NATIVE)
#undef VORN_FIND_NATIVE

}  // namespace DescriptorsInternal

#define VORN_INSTANTIATE_NATIVE(T) template class NativeDescriptor<T>;
VORN_NATIVE_TYPES(VORN_INSTANTIATE_NATIVE)
#undef VORN_INSTANTIATE_NATIVE
