#include "network/remote/CallAnswer.h"

#include "platform/base/Values.h"

namespace CallAnswer {

String unescape(const char* text, Integer count) {
  String value;
  value.reserve(count);
  for (Integer i = 0; i < count; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < count) {
      const char next = text[i + 1];
      if (next == 'n' || next == 'r' || next == '\\') {
        c = next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        ++i;
      }
    }
    value.append(c);
  }
  return value;
}

Status apply(const String& answer, const List<const Argument*>& arguments) {
  const Integer length = answer.getCount();
  if (length == 0) return STATUS_FAILURE;

  Integer end = answer.indexOf('\n');
  if (end < 0) end = length;
  I32 status = STATUS_FAILURE;
  if (stringToValue(answer.getSubString(0, end), status) != STATUS_SUCCESS) status = STATUS_FAILURE;

  // What follows the last line end is no line.
  for (Integer start = end + 1; start < length; start = end + 1) {
    end = answer.indexOf('\n', start);
    if (end < 0) end = length;
    const String line = answer.getSubString(start, end - start);
    const Integer mark = line.indexOf('>');
    if (mark < 0) return STATUS_FAILURE;
    I32 index = -1;
    const String indexText = line.getSubString(0, mark);
    if (indexText.getCount() == 0 || stringToValue(indexText, index) != STATUS_SUCCESS) return STATUS_FAILURE;
    if (index < 0 || index >= arguments.getCount()) return STATUS_FAILURE;
    (void)arguments[index]->unserialize(unescape(line.get() + mark + 1, line.getCount() - mark - 1));
  }
  return status;
}

}  // namespace CallAnswer
