// The registry's text commands: "type" writes one type's description, "type_search" lists the
// registered types that are a type or derive from it. The serializer, when linked, writes the
// descriptions (SerializerSeam's answer writer).
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/SerializerSeam.h"
#include "platform/base/Log.h"

#define VORN_DESCRIPTORS_SOURCE "Common/Framework/Descriptors"

namespace {

// Returns the failure itself, so a command can answer and leave in one statement; text already in
// the answer stays.
Status failWith(String& answer, const String& line) {
  answer.append(line.get(), line.getCount());
  answer.append("\n");
  return STATUS_FAILURE;
}

}  // namespace

void Descriptors::resetCommands() { (void)descriptors()->get()->setCommands(); }

Status Descriptors::processGetCommand(const List<String>& words, String& answer) {
  const Integer count = words.getCount();
  // words[0] is the command's own name: 2 words give a type name alone, 3 add a format.
  if (count < 2 || count > 3) return failWith(answer, "usage: type <name> [<format>]");
  const Integer i = items.findIndexOf(words[1]);
  // A missing name gives a negative index and an alias may hold null; both end in the same answer.
  const Descriptor* const type = i >= 0 ? items.getValueAt(i) : nullptr;
  if (type == nullptr) return failWith(answer, String::format("object not found: %0", words[1]));

  const Instance instance(type, type->getDescriptor());
  const SerializerSeam::AnswerWriter writer = SerializerSeam::getAnswerWriter();
  // Without a linked writer the result counts as 1, the same as a failed save; values other than 1
  // and 2 pass as success.
  const int failed = writer != nullptr ? writer(instance, count == 3 ? &words[2] : nullptr, answer) : 1;
  if (failed == 1) {
    return Log::report(STATUS_FAILURE, "serializer.save(instance, &stream)",
                       "Status Descriptors::processGetCommand(const List<String> &, String &)",
                       VORN_DESCRIPTORS_SOURCE, 78);
  }
  if (failed == 2) {
    return Log::report(STATUS_FAILURE, "reader.readText(result)",
                       "Status Descriptors::processGetCommand(const List<String> &, String &)",
                       VORN_DESCRIPTORS_SOURCE, 80);
  }
  return STATUS_SUCCESS;
}

Status Descriptors::processSearchCommand(const List<String>& words, String& answer) {
  if (words.getCount() != 2) return failWith(answer, "usage: type_search <criteria>");
  const Integer i = items.findIndexOf(words[1]);
  const Descriptor* const searched = i >= 0 ? items.getValueAt(i) : nullptr;
  if (searched == nullptr) return failWith(answer, String::format("type not found : %0", words[1]));

  // A snapshot: answering may make descriptors (a type's text), which would shift the entries.
  const ItemMap entries(items);
  for (Integer k = 0; k < entries.getCount(); ++k) {
    const Descriptor* const type = entries.getValueAt(k);
    if (type == nullptr) continue;
    const Descriptor* const superclass = type->getSuperclass();
    // The name test finds the searched type itself, the superclass test its descendants at any
    // depth: with C derived from B and B from A, a search for A lists C because B is an A. The
    // printed name is the descriptor's own, not the entry's key, so a type with an alias is listed
    // once per entry.
    if (type->getClassName() == searched->getClassName() ||
        (superclass != nullptr && superclass->isADescriptor(searched))) {
      const String base = type->getName().getBaseName();
      answer.append(base.get(), base.getCount());
      answer.append("\n");
    }
  }
  return STATUS_SUCCESS;
}
