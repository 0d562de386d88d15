// JsonEncoder: the JSON object format, in two versions.
//
//   version 1   [                      version 0   {
//                 {"version":1},                     "Block":
//                 {                                  {
//                   "Block":                           "count":3,
//                   {                                  "values":
//                     "count":3,                       [
//                     "values":                          1,
//                     [                                  2
//                       1,                             ]
//                       2                            }
//                     ]                            }
//                   }
//                 }
//               ]
//
// Members are separated by a comma at the end of the previous member's last line. A value is
// quoted unless its type is numeric (Boolean included) and its text a JSON number: a non-finite
// number is written as the text "nan", "inf" or "-inf", which the decoder reads back. In names
// and values a double quote and a backslash get a backslash before them, and the control
// characters 0x00 to 0x1F are written \b, \f, \n, \r, \t or \u00XX (lowercase digits), which
// strict parsers require; nothing else is escaped. A structured list item is wrapped in an
// object of its own: { "item": { ... } }; an inline linked object is the link's name holding an
// object named by its type. With indentation NONE there are no line breaks.
//
// JsonFileFormat: the version the JSON decoder expects (one for the process, "1" unless forced)
// and the version the serializer writes on each thread (1 unless the thread forced another).
#pragma once

#include "framework/serialization/Encoder.h"
#include "framework/system/Global.h"
#include "platform/base/List.h"

class JsonEncoder : public Encoder {
 public:
  // writeHeader: a version 1 document; without, version 0.
  JsonEncoder(StreamProvider* stream, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine,
              bool writeHeader);

  bool writeStartDocument(const Instance& top, const String& tag) override;
  void writeEndDocument() override;
  void writeObjectHeader(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeObjectFooter(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) override;
  void writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) override;
  void writeLinkedObjectFooter(const String& name, const Descriptor* type, bool isListItem) override;

  static String encodeText(const String& text);

 private:
  // The comma rule: nothing before the first member of a structure, "," before every other.
  void separate();
  void writeQuoted(const String& text);
  void writeEscaped(const String& text);

  // The open structures, innermost last: whether nothing was written inside it yet.
  List<U8> mFirstChild;
  bool mWriteHeader;
};

class JsonFileFormat {
 public:
  enum Version : int { V0 = 0, V1 = 1, CURRENT_VERSION = 1 };

  struct FormatVersion {
    FormatVersion() : version(CURRENT_VERSION) {}
    Version version;
  };

  // The process-wide version the JSON decoder expects (made with 1 when absent).
  static void forceDecoderVersion(Version version);
  static Version getDecoderVersionToUse();
  // The version the calling thread writes; 1 until the thread forces another.
  static void forceThreadEncoderVersion(Version version);
  static Version getThreadEncoderVersionToUse();
  // Whether the calling thread stored a version.
  static bool hasThreadEncoderVersion();

  // The named global "JsonDecoderFormatVersion" and the per-thread slot (a thread's value is
  // freed when the thread ends); the start-up list makes both before main runs.
  static FormatVersion* gDecoderFormatVersion();
  static ThreadLocalStorage<FormatVersion>& gThreadEncoderFormatVersion();
  static const bool decoderVersionRegistrator;
  static const bool threadVersionRegistrator;
};
