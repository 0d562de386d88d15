/*
 * Checks a text against a type without keeping the value it reads. The descriptor selects a number
 * parser, the Boolean conversion or a comparison with the enumeration's items; types outside those
 * groups accept any text, and a null type accepts none.
 */
#include "framework/reflection/ValueText.h"

#include <charconv>
#include <system_error>
#include <type_traits>

#include "framework/reflection/BaseEnumDescriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "platform/base/Values.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The whole text, blanks around it left out, read as one number of the type.
template <class T>
bool wholeNumber(const String& text) {
  const char* p = text.get();
  const char* end = p + text.getCount();
  while (p != end && isBlank(*p)) ++p;
  while (end != p && isBlank(end[-1])) --end;
  // from_chars takes a '-' but no '+', so one plus is skipped here. "+5" reads as 5, while "+-5"
  // keeps its plus and fails.
  if (p != end && *p == '+' && p + 1 != end && p[1] != '-') ++p;
  T value{};
  std::from_chars_result read;
  if constexpr (std::is_floating_point_v<T>) {
    read = std::from_chars(p, end, value, std::chars_format::general);
  } else {
    read = std::from_chars(p, end, value);
  }
  // Success needs the read to stop exactly at the trimmed end, so "1 2" fails at the inner blank;
  // a text of blanks alone leaves nothing to read and fails as well.
  return read.ec == std::errc() && read.ptr != p && read.ptr == end;
}

}  // namespace

bool ValueText::isWhole(const Descriptor* type, const String& text) {
  if (type == nullptr) return false;
#define VORN_WHOLE_NUMBER(T) \
  if (type == DescriptorHelper<T>::getDescriptor()) return wholeNumber<T>(text);
  VORN_WHOLE_NUMBER(U64) VORN_WHOLE_NUMBER(S64) VORN_WHOLE_NUMBER(U32) VORN_WHOLE_NUMBER(I32) VORN_WHOLE_NUMBER(U16)
  VORN_WHOLE_NUMBER(I16) VORN_WHOLE_NUMBER(U8) VORN_WHOLE_NUMBER(I8) VORN_WHOLE_NUMBER(F32) VORN_WHOLE_NUMBER(F64)
#undef VORN_WHOLE_NUMBER
  if (type == DescriptorHelper<Boolean>::getDescriptor()) {
    Boolean value = false;
    return stringToValue(text, value) == STATUS_SUCCESS;
  }
  if (type->isEnum()) {
    const List<BaseEnumDescriptor::EnumItem>& items = static_cast<const BaseEnumDescriptor*>(type)->getItems();
    for (Integer i = 0; i < items.getCount(); ++i) {
      if (items[i].text == text) return true;
    }
    return false;
  }
  return true;
}
