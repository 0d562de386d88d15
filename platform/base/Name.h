// Name: the name of an object of the framework (and the type name of a descriptor).
//
// Grammar (one for the whole system):
//
//   name     = [ owner ] path [ ";" version ]
//   owner    = host ":" port           when the text up to its first '/' (or the whole text) has
//                                      this form: host without ':' (may be empty), port 1 to 5
//                                      decimal digits. "10.1.2.3:8080/root/a", ":8080/root/a".
//   path     = any text; '/' separates the object path's segments. The path of an
//              owner-qualified name starts with its '/'. A leading '@' (relative to the root)
//              and leading '/'s are kept as written; Context gives them their meaning.
//   version  = decimal digits after the last ';' of the last segment: "a/b;3".
//
// ';' occurs neither in object paths nor in type names, so type names pass whole:
// "V1::Parameter", "ListMap<String,Link<Descriptor>>" and "Vorn::Memento" have no owner (no
// digits after their ':') and no version; getBaseName of them is the whole text.
//
// For "10.1.2.3:8080/root/a;3":
//   toString(), getFullName()  "10.1.2.3:8080/root/a;3"  the whole text, read back unchanged
//   getOwnerName()             "10.1.2.3:8080"
//   getOwnerHost(), getOwnerHostIp(), getOwnerHostPort()   "10.1.2.3", "10.1.2.3", 8080
//   getObjectPath()            "/root/a;3"   the path within the owner
//   getObjectFullPath()        "root/a;3"    the key of the object in its container: no owner,
//                                            no leading '/', with the version
//   getBaseName()              "10.1.2.3:8080/root/a"   the name without its version
//   getVersion()               "3"           "" without version
//   getShortName()             "a"           the last segment, without version
// Equality compares the whole text. Order: by base name (String order), then by version, a
// name without version first and versions in numeric order.
#pragma once

#include <string_view>

#include "platform/base/String.h"

class Name {
 public:
  Name() : mOwnerLength(0), mVersionStart(0) {}
  Name(const char* text);
  Name(const String& text);
  // The name base;version ("" as version: no version).
  Name(const String& baseName, const String& version);
  Name(const String& baseName, int version);

  static const Name& getEmptyName();

  const String& toString() const { return mText; }
  const String& getFullName() const { return mText; }
  bool isEmpty() const { return mText.isEmpty(); }

  bool hasOwner() const { return mOwnerLength != 0; }
  String getOwnerName() const { return mText.getSubString(0, static_cast<int>(mOwnerLength)); }
  String getOwnerHost() const;
  // The host as an IPv4 address text: "localhost" is "127.0.0.1", any other host as written.
  String getOwnerHostIp() const;
  Integer getOwnerHostPort() const;  // 0 without owner

  String getObjectPath() const { return mText.getSubString(static_cast<int>(mOwnerLength)); }
  String getObjectFullPath() const;
  String getBaseName() const { return mText.getSubString(0, static_cast<int>(mVersionStart)); }
  String getVersion() const;
  bool hasVersion() const { return mVersionStart < static_cast<Natural>(mText.getCount()); }
  String getShortName() const;
  // The characters of getShortName() inside the name's text, without building a String.
  std::string_view getShortNameView() const;

  // Hash of getObjectFullPath(), computed without building it.
  Natural getHash() const;

  bool operator==(const Name& other) const { return mText == other.mText; }
  bool operator!=(const Name& other) const { return !(mText == other.mText); }

 private:
  friend bool operator<(const Name& one, const Name& other);
  void parse();
  Natural fullPathStart() const;

  String mText;
  Natural mOwnerLength;   // characters of "host:port"; 0 without owner
  Natural mVersionStart;  // index of the version's ';', or the text's length without version
};

bool operator<(const Name& one, const Name& other);

int valueToString(const Name& value, String& text);
Status stringToValue(const String& text, Name& value);
int RTvalueToString(const Name& value, unsigned size, char* buffer);

class NameStringizer : public Stringizer {
 public:
  explicit NameStringizer(const Name& item) : item(item) {}
  void append(String& text) const override { text.append(item.toString()); }
  int rtappend(char* buffer, unsigned size) const override { return RTvalueToString(item, size, buffer); }
  const Name& item;
};

template <>
struct StringizerFor<Name> {
  typedef NameStringizer Type;
};
