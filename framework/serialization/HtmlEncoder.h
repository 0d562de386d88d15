// HtmlEncoder: an object as an HTML page that a browser uses to inspect and edit it, the
// answer format of the HTTP resource API.
//
//   <HTML>
//   <SCRIPT ...>  the editor functions, then object_name='<the object's full name>';
//   <STYLE ...>   the page's style sheet
//   <BODY>
//   <H1>full name</H1><h2>type link</h2><TABLE border="1">
//     one row per field: type link, name, then a text box or selector with its "set" button,
//     the read-only value, or a link with its "edit", "clear" and "new" buttons; a nested
//     object or list is a row holding a table of its own, then the list's buttons
//   </TABLE>
//   the footer: the editor buttons, the link to the root, "save all", the overlay box
//   </BODY></HTML>
//
// The page's controls are numbered from 1 in the order they are written ("tb3", "sb3", ...).
// Its script sends changes to the resource API at "http://" + object_name + "&" + field path,
// the field path being field names and list indexes joined by '/'.
//
// Object names and field values are set remotely, so every text that reaches the page is
// escaped for where it stands: element content and attribute values by encodeText (entities
// for '&', '"', '<', '>'), script strings by encodeTextJavascript (and then by encodeText when
// the string sits in an attribute), links by encodeUrl.
//
// A value that is not an object gets no page: it is written to the stream as JSON without
// version instead.
//
// One encoder writes one page on one thread; the style sheet and the script are assembled once
// per process and then only read.
#pragma once

#include "framework/serialization/Encoder.h"
#include "platform/base/List.h"

class LinkBasedDescriptor;
class Object;

class HtmlEncoder : public Encoder {
 public:
  // One open table.
  struct LevelState {
    // The level's object relative to the page's object, parts joined by '/'; empty for the
    // page's own table.
    String name;
    // The index of the next list item: 0 on a list, -1 otherwise.
    I32 items;
  };

  // Lines end with "\n" whatever newLine says; indentation is not used.
  HtmlEncoder(StreamProvider* stream, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine);
  ~HtmlEncoder() override;

  bool writeStartDocument(const Instance& instance, const String& inlineHeader) override;
  void writeEndDocument() override;
  void writeObjectHeader(const String& name, const Descriptor* descriptor, bool isList, bool isListItem) override;
  void writeObjectFooter(const String& name, const Descriptor* descriptor, bool isList, bool isListItem) override;
  void writeFieldValue(const String& name, const String& value, const Descriptor* descriptor, bool isListItem) override;
  // The fields of a polymorphic item stand in the enclosing table.
  void writeLinkedObjectHeader(const String&, const Descriptor*, bool) override {}
  void writeLinkedObjectFooter(const String&, const Descriptor*, bool) override {}

  // ---- the page frame ----

  void writeJavaScript(const Object* obj);
  static void getJavaScript(String& script);
  void writeCss();
  static void getCss(String& script);
  // Appends each line of items, each followed by "\n", up to the end marker: a line made of the
  // single character of code 1.
  static void prepareText(const char* const* items, String& script);

  // ---- escaping ----

  // For element content and attribute values: '&', '"', '<' and '>' as entities.
  static String encodeText(const String& text);
  // For a single-quoted script string: a backslash before '\\' and '\'', "\\x3C" for '<',
  // "\\r" and "\\n" for CR and LF, so that neither the string nor the script element can end.
  static String encodeTextJavascript(const String& text);
  // The text as a name in its full form, with "%3C" and "%3E" for '<' and '>'.
  static String encodeUrl(const String& url);

  // ---- controls and rows ----

  // The number of the next control (1 for a page's first), then counts it.
  U32 getNextControlId();
  void writeBeginLine();
  void writeEndLine();
  // The field path of a value written at level.
  String getFieldName(LevelState* level, const String& name, bool isListItem);
  // The link to the type's page; empty for no type.
  String getDescriptorLink(const Descriptor* descriptor);

  // name is a field path in every row writer but the two list-button writers, which take the
  // list field's own name.
  void writeWritableField(const String& name, const String& value, const Descriptor* descriptor, int textBoxSize);
  void writeWritableField(const String& name, const String& value, const Descriptor* descriptor, int textBoxSize,
                          unsigned int controlId);
  void writeWritableEnumField(const String& name, const String& value, const Descriptor* descriptor, int textBoxSize,
                              unsigned int controlId);
  void writeWritableListItem(const String& name, const String& value, const Descriptor* descriptor, int textBoxSize);
  void writeReadOnlyListItem(const String& name, const String& value, const String& url);
  void writeUpdatableListItem(const String& name, const Descriptor* descriptor);
  void writeUpdatableListLink(const String& name, const LinkBasedDescriptor* descriptor);
  void writeLinkField(const String& name, const String& value, const String& url, const Descriptor* descriptor);
  void writeLinkListItem(const String& name, const String& value, const String& url, const Descriptor* descriptor);

 protected:
  U32 controlId;
  List<LevelState*> levels;

 private:
  template <int N>
  void put(const char (&text)[N]) {
    (void)writer.writeText(text, N - 1);
  }
  void put(const String& text) { (void)writer.writeText(text); }
  void put(U32 number);
  template <class... Parts>
  void out(const Parts&... parts) {
    (put(parts), ...);
  }
  // A script string argument inside an attribute value.
  void putScriptArgument(const String& text);
  // The link to the target's page, or "{null}", or the type link of a link to a type.
  String linkUrl(const Descriptor* target, const String& value);
  // The name and type cells that open a field's row.
  void writeFieldCells(const String& name, const Descriptor* descriptor);
  // The "edit" and "clear" buttons of a link field or link item.
  void writeLinkButtons(const String& path, const Descriptor* target, U32 id);
  void writeDeleteButton(const String& path, U32 id);
  LevelState* topLevel() { return levels.isEmpty() ? nullptr : levels[levels.getCount() - 1]; }
};
