// ReportData: instances of one class as comma-separated report lines, a header line of field
// names and one line of values per instance. Fields come in the descriptor's order: its own
// by name, then each superclass's. A value holding a comma, a double quote, CR or LF is written
// in double quotes with every inner quote doubled, so that a spreadsheet reads one value back
// (other values are written as they are). A value that does not convert is the empty text.
#pragma once

#include "platform/base/Path.h"
#include "platform/base/Status.h"

class Descriptor;
class FileStream;
class Instance;
class String;
class Writer;

class ReportData {
 public:
  // Opens the stream on path for writing (the file is replaced).
  static Status openFile(const Path& path, FileStream& stream);
  // The field names, then "\n"; a descriptor without fields writes "\n" alone.
  static void writeHeader(Writer& writer, const Descriptor* descriptor);
  // The instance's values of the descriptor's fields, then "\n".
  static void writeItem(Writer& writer, const Instance& instance, const Descriptor* descriptor);

 private:
  static void writeValue(Writer& writer, const String& value);
};
