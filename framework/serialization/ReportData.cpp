/*
 * Renders reflected instances as rows of text, each field's value converted to a String by its
 * accessor and passed through one quoting routine. The header and the items walk the same
 * descriptor range, so columns line up only when both calls get the same descriptor.
 */
#include "framework/serialization/ReportData.h"

#include "framework/reflection/Descriptor.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Stream.h"

Status ReportData::openFile(const Path& path, FileStream& stream) { return stream.open(path, FileStream::WRITE); }

void ReportData::writeHeader(Writer& writer, const Descriptor* descriptor) {
  if (descriptor != nullptr) {
    bool first = true;
    for (Descriptor::Accessor field = descriptor->getBegin(); field != descriptor->getEnd(); ++field) {
      if (!first) (void)writer.writeText(',');
      first = false;
      writeValue(writer, field->getName());
    }
  }
  (void)writer.writeText('\n');
}

void ReportData::writeItem(Writer& writer, const Instance& instance, const Descriptor* descriptor) {
  if (descriptor != nullptr) {
    // The accessors read the instance as the given descriptor's type, whatever descriptor it
    // arrived with.
    const Instance owner(instance.instance, descriptor);
    const Descriptor* text = DescriptorHelper<String>::getDescriptor();
    String value;
    bool first = true;
    for (Descriptor::Accessor field = descriptor->getBegin(); field != descriptor->getEnd(); ++field) {
      if (!first) (void)writer.writeText(',');
      first = false;
      value.clear();
      // A conversion that fails may have written part of the text: the value is then empty.
      if (field->getInstance(owner, Instance(&value, text)) == STATUS_FAILURE) value.clear();
      writeValue(writer, value);
    }
  }
  (void)writer.writeText('\n');
}

void ReportData::writeValue(Writer& writer, const String& value) {
  const char* s = value.get();
  const int n = value.getCount();
  bool quoted = false;
  for (int i = 0; i < n && !quoted; ++i) quoted = s[i] == ',' || s[i] == '"' || s[i] == '\r' || s[i] == '\n';
  if (!quoted) {
    (void)writer.writeText(value);
    return;
  }
  (void)writer.writeText('"');
  int run = 0;
  // For a"b the quote at index 1 writes a" (2 characters) and moves run back onto the quote; the
  // last write then starts with that quote again, giving "a""b".
  for (int i = 0; i < n; ++i) {
    if (s[i] != '"') continue;
    (void)writer.writeText(s + run, i + 1 - run);
    run = i;  // the quote is written a second time with the next run
  }
  (void)writer.writeText(s + run, n - run);
  (void)writer.writeText('"');
}
