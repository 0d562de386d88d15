// MatFileEncoder: writes an object tree as one structure variable of a version 5 MAT file.
//
//   the top object           a 1 x 1 structure named by the short name of its "name" field (its
//                            class name without one), made a valid MAT name; its first member
//                            "type__class" holds the class name
//   numeric field            a 1 x 1 double (NaN for a text that does not parse)
//   other scalar, link text  a character array
//   nested object            a 1 x 1 structure of its fields
//   inline linked object,    a 1 x 1 structure whose first member is "type__class"
//   polymorphic item
//   list of objects          a 1 x N structure array, element k holding item k's fields
//   list of links            a 1 x N structure array of elements with the one member "item"
//   list of inline objects   a 1 x N structure array of elements with the one structure "item"
//   empty list of objects    a 1 x 1 structure without members
//   list of numbers          a 1 x N double array; list of texts: a 1 x N cell array of texts
//                            (read back as the list's items; a list of one number is that
//                            number)
//   top list of structures   a 1 x 1 structure of the list's class whose member "item" is the
//                            structure array of the items (no member for an empty list)
// Elements of one structure array that differ in members share the union of the names, a
// missing member being an empty double. Variables are written uncompressed. The encoder writes
// to its file only; a file that cannot be created leaves every call doing nothing and the save
// failing. A file that could not be written whole (a failed write or close, a full disk: the
// file on disk is checked at the close) fails the save and is removed.
#pragma once

#include "framework/serialization/Encoder.h"
#include "framework/serialization/mat/Matio.h"

class MatFileEncoder : public Encoder {
 public:
  struct ListItem {
    enum Type : int { Unknown = 0, String = 1, Double = 2, Structure = 3 };
  };

  // Collects a list's plain values.
  class ListItemsBase {
   public:
    virtual ~ListItemsBase() = default;
    virtual void pushBackItem(const ::String& item);
    virtual void pushBackItem(double item);
    virtual Matio::Variable* createVariable(Matio::File* matFile, const ::String& name) = 0;
  };
  class F64ListItems : public ListItemsBase {
   public:
    void pushBackItem(double item) override { mData.pushBackItem(item); }
    Matio::Variable* createVariable(Matio::File* matFile, const ::String& name) override {
      return matFile->createVariable(name, mData);
    }
    List<F64> mData;
  };
  class StringListItems : public ListItemsBase {
   public:
    void pushBackItem(const ::String& item) override { mData.pushBackItem(item); }
    Matio::Variable* createVariable(Matio::File* matFile, const ::String& name) override {
      return matFile->createVariable(name, mData);
    }
    List<::String> mData;
  };

  // One open structure under construction.
  struct Variable {
    Variable(const ::String& variableName, bool top) : name(variableName), isTopObject(top), itemsList(nullptr) {}
    ~Variable();
    void setListItemsType(ListItem::Type type);

    List<Matio::Variable*> fields;
    List<List<Matio::Variable*>> items;
    ::String name;
    ::String type;
    bool isTopObject;
    ListItemsBase* itemsList;
  };

  MatFileEncoder(const Path& path, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine);
  ~MatFileEncoder() override;

  // Refuses a top-level instance that is not a structure (one log line).
  bool writeStartDocument(const Instance& instance, const ::String& inlineHeader) override;
  void writeEndDocument() override {}
  void writeObjectHeader(const ::String& name, const Descriptor* descriptor, bool isList, bool isListItem) override;
  void writeObjectFooter(const ::String& name, const Descriptor* descriptor, bool isList, bool isListItem) override;
  void writeFieldValue(const ::String& name, const ::String& value, const Descriptor* descriptor,
                       bool isListItem) override;
  void writeLinkedObjectHeader(const ::String& name, const Descriptor* descriptor, bool isListItem) override;
  void writeLinkedObjectFooter(const ::String& name, const Descriptor* descriptor, bool isListItem) override;
  // Closes the file: STATUS_FAILURE when it could not be created, the top was refused, or the
  // variable could not be written whole (each said in the log).
  Status close() override;

  // A valid MAT variable name: letters, digits and '_', a letter first, at most 63 characters.
  static ::String validName(const ::String& name);

 protected:
  void pushVariable(Variable* variable);
  void popVariable();
  Variable* getCurrentOwner();
  // Writes the top variable, a structure of the current variable's fields, and ends it.
  void saveTop();

  Matio::File* matFile;
  List<Variable*> variables;
  Variable* currentVariable;
  bool failed;
  bool mWriteFailed = false;  // a variable was not written: the file holds part of it
  int mSaved = 0;             // variables written
  Path mPath;
};
