// Serializer: writes one reflected instance, and what its links reach, through one Encoder.
// The serializer knows no format: it walks the instance through the descriptors and decides
// what is written and in which order; the encoder turns the calls into bytes.
//
// Inside every structure the plain values come first, in field order (the class's own fields
// by name, then each superclass's), then the structured members (sub-structures, links,
// polymorphic items, lists) in the same order. The targets of links whose field is expendable
// are written by name, inline at their first reference, or as further top-level objects after
// the first, as linkedObjectsExport says.
//
// A serializer is used by one thread at a time. The options and the excluded objects stay from
// one save to the next; the context, the export ring and the set of written objects live for
// one save.
#pragma once

#include "framework/reflection/Instance.h"
#include "framework/system/CircularQueue.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListSet.h"
#include "platform/base/List.h"
#include "platform/base/Path.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class Context;
class Encoder;
class Field;
class StreamProvider;

class Serializer {
 public:
  struct Format {
    enum Type : int { TEXT = 0, JSON = 1, JSON_NOVERSION = 2, XML = 3, MATLAB = 4, HTML = 5, TINY_BINARY = 6 };
  };
  struct LinkedObjects {
    enum Type : int { DONT_EXPORT = 0, EXPORT_LIST = 1, EXPORT_INLINE = 2 };
  };
  struct Indentation {
    enum Type : int { FULL = 0, NONE = 1 };
  };
  struct NewLine {
    enum Type : int { WINDOWS = 0, LINUX = 1 };
  };
  struct FormatHeader {
    enum Type : int { NONE = 0, INLINE = 1 };
  };

  // JSON, EXPORT_LIST, FULL, WINDOWS, no format header, no context.
  Serializer();
  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;

  // ---- virtual operations, in slot order ----

  virtual ~Serializer();
  // The field filter: never a shadow field; with a context no transient field, without one no
  // confidential field.
  virtual bool isCanSave(const Field* field) const;

  // ---- options ----

  // Sets the format and its defaults: JSON becomes JSON_NOVERSION on a thread whose JSON
  // encoder version is 0 or less; MATLAB exports inline with FULL and WINDOWS (and freezes
  // both); HTML writes LINUX lines, FULL, without exporting linked objects.
  void setFormat(Format::Type type);
  void setFormat(const String& name) { setFormat(getFormat(name)); }
  Format::Type getFormat() const { return format; }
  // "json", "json_noversion", "text", "html" (exactly); TEXT for every other name.
  static Format::Type getFormat(const String& name);
  void setLinkedObjects(LinkedObjects::Type type) { linkedObjectsExport = type; }
  LinkedObjects::Type getLinkedObjects() const { return linkedObjectsExport; }
  // Nothing while the format is MATLAB.
  void setIndentation(Indentation::Type type);
  Indentation::Type getIndentation() const { return indentation; }
  // Nothing while the format is MATLAB.
  void setNewLine(NewLine::Type type);
  NewLine::Type getNewLine() const { return newLine; }
  // Only while the format is JSON, JSON_NOVERSION or XML.
  void setFormatHeader(FormatHeader::Type type);
  FormatHeader::Type getFormatHeader() const { return formatHeader; }
  // The object is never exported (links to it still carry its name); null is ignored.
  void addDontExportObject(const Object* object);

  // ---- encoders (the caller owns the result; null for a format without that encoder) ----

  static Encoder* makeEncoder(Format::Type type, StreamProvider* stream, Indentation::Type indentation,
                              NewLine::Type newLine);
  static Encoder* makeEncoder(const String& name, StreamProvider* stream, Indentation::Type indentation,
                              NewLine::Type newLine);
  // The MAT-file encoder for MATLAB; null for every other format.
  static Encoder* makeEncoder(Format::Type type, const Path& path, Indentation::Type indentation,
                              NewLine::Type newLine);
  // "mat" selects MATLAB here; other names as getFormat(name).
  static Encoder* makeEncoder(const String& name, const Path& path, Indentation::Type indentation,
                              NewLine::Type newLine);

  // ---- saving (the instance, object or text must not be null) ----

  // Writes the instance through the encoder, which it owns from now on and deletes before it
  // returns. -1 for a null encoder and when the output refused a write; else 0.
  Status save(const Instance& instance, Encoder* encoder, Context* context);
  // Through the encoder of the format on the stream; -1 for MATLAB (which needs a path).
  Status save(const Instance& instance, StreamProvider* stream, Context* context);
  Status saveIntoStream(Object* object, StreamProvider* stream, Context* context);
  // Into the file at path (replaced); MATLAB through the MAT-file encoder.
  Status save(const Instance& instance, const Path& path, Context* context);
  Status saveIntoFile(Object* object, const Path& path, Context* context);
  // A text as the type "String", a list of texts as "List<String>".
  Status save(const String* text, StreamProvider* stream, Context* context);
  Status save(const List<String>* texts, StreamProvider* stream, Context* context);

 protected:
  // ---- the walk ----

  void saveInstance(const Instance& instance, Encoder* encoder);
  void saveTopWithFields(Encoder* encoder, const Instance& instance);
  void saveFields(Encoder* encoder, const Instance& instance);
  void saveList(Encoder* encoder, const Instance& list, bool exportTargets);
  // One link under name: inline (EXPORT_INLINE, the first time) or by reference.
  void saveLinkedObject(Encoder* encoder, const String& name, const Instance& link, bool listItem, bool exportTargets);
  // The reference text of a link; queues its target for the export list when asked.
  void saveLinkedObject(Encoder* encoder, const Instance& link, String& reference, bool exportTargets,
                        bool notPersistent);
  void savePolymorphicItem(Encoder* encoder, const String& name, const Instance& instance, bool listItem);

  bool isCanSave(const Object* object) const;
  bool isCanSaveListItem(const Instance& item) const;

  // ---- members ----

  CircularQueue<Instance> linkedObjects;
  ListSet<const Object*, LessThan<const Object*>> exportedObjects;
  Format::Type format;
  LinkedObjects::Type linkedObjectsExport;
  Indentation::Type indentation;
  NewLine::Type newLine;
  FormatHeader::Type formatHeader;
  Context* context;
  ListSet<const Object*, LessThan<const Object*>> exclude;

 private:
  // The value's text (17 asterisks when it does not convert) into mText.
  const String& valueText(const Instance& value);
  const String& fieldText(const Field& field, const Instance& owner);
  void writeExportList(Encoder* encoder);
  void queueExport(const Instance& target);

  // What the walk asks of a type, found once per type and save: the descriptors do not change
  // while the process runs, and these answers are asked for every field.
  enum Kind : U8 {
    STRUCTURE = 1,  // has fields and is no enumeration
    LINK = 2,
    POLYMORPHIC = 4,
    ARRAY = 8,
    ENUMERATION = 16,
    NAME = 32,   // Name or derived
    SKIPPED = 64  // the type "Tool"
  };
  U8 kindOf(const Descriptor* type);

  struct KindEntry {
    const Descriptor* type;
    U8 kind;
  };
  static constexpr int kKindSlots = 64;
  KindEntry mKinds[kKindSlots];
  String mText;       // the text of the value being written
  String mReference;  // the reference text of the link being written
};

namespace SerializationInternal {

// The name written for a type: its registered name, namespace included (type names carry no
// version).
const String& typeName(const Descriptor* type);
// The text of a value that cannot be converted.
extern const char* const kUnconvertible;
// Whether the instances of type are objects. An enumeration's value never is: its descriptor's
// superclass is the class of enumeration descriptors, which are objects.
bool isObjectType(const Descriptor* type);

}  // namespace SerializationInternal
