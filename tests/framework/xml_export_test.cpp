// The XML export: documents byte for byte in both layouts, the attribute rule, links, the
// inline format header, exported objects, and the escaping that libxml2 (a parser we did not
// write) must read back to the values we wrote.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/serialization/XmlEncoder.h"
#include "tests/framework/serialization_fixtures.h"

using namespace VornTest;

namespace {

// The example document: scalars x and y, a list of names.
struct Point {
  // These defaults appear in the expected documents as x="1" and y="2", so changing either breaks
  // the byte comparisons.
  I32 x = 1;
  I32 y = 2;
  List<String> names;
  static const Descriptor* getClassDescriptor() {
    // The registered name becomes the element name. The expected texts have x, y and names in the
    // order they are added below, so reordering the addField calls changes the bytes.
    return ClassDescriptor<Point>::get("Point", nullptr, [](Descriptor& d) {
      d.addField("x", VORN_FIELD_PLACE(Point, x));
      d.addField("y", VORN_FIELD_PLACE(Point, y));
      d.addField("names", VORN_FIELD_PLACE(Point, names));
    });
  }
};

// A type with no fields gives an element with neither attributes nor children, which isolates the
// form of an empty element.
struct Nothing {
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Nothing>::get("Nothing", nullptr, [](Descriptor&) {});
  }
};

// One link field and nothing else, so the link's element is the whole content of the object.
struct Pointer {
  Link<Part> target;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Pointer>::get("Pointer", nullptr,
                                         [](Descriptor& d) { d.addField("target", VORN_FIELD_PLACE(Pointer, target)); });
  }
};

// Saves one instance as XML through a full Serializer. The defaults are the layout that most
// expectations are spelled in: indented, with "\r\n", and with linked objects named but not
// written out. A test passes only what it varies.
std::string xmlOf(const Instance& instance, Serializer::Indentation::Type indentation = Serializer::Indentation::FULL,
                  Serializer::NewLine::Type newLine = Serializer::NewLine::WINDOWS,
                  Serializer::LinkedObjects::Type linked = Serializer::LinkedObjects::DONT_EXPORT) {
  Serializer serializer;
  serializer.setFormat(Serializer::Format::XML);
  serializer.setIndentation(indentation);
  serializer.setNewLine(newLine);
  serializer.setLinkedObjects(linked);
  return saved(serializer, instance);
}

// Fills only the list; x and y keep their defaults. The document therefore has two attributes on
// Point and one child element holding two items.
Point example() {
  Point point;
  point.names.pushBackItem(String("a"));
  point.names.pushBackItem(String("b"));
  return point;
}

// ---- libxml2 ----

struct DocFree {
  // Frees the whole tree, so every xmlNode pointer taken from a document is valid only while its
  // Doc lives.
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Gives null when the text is not well-formed. The flags forbid network access and silence
// libxml2's own messages, so null is the only sign of failure and callers assert on it, printing
// the text. The file name is just a label for the parser.
Doc parse(const std::string& text) {
  return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "export.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Keeps element children only. In the indented layout the line ends and indentation between tags
// are parsed as text nodes: a list of two items has five children, text, item, text, item, text,
// of which two are returned.
std::vector<const xmlNode*> elements(const xmlNode* parent) {
  std::vector<const xmlNode*> found;
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) found.push_back(child);
  }
  return found;
}

// Collects the attributes with their references already resolved, so values compare directly with
// what was put into the object. The map sorts by name: the order of attributes is checked only by
// the byte comparisons.
std::map<std::string, std::string> attributes(const xmlNode* node) {
  std::map<std::string, std::string> found;
  for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    // The string is allocated by libxml2 and must go back through xmlFree. It can be null for an
    // attribute with an empty value, hence the test before a std::string is built from it.
    xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
    found[reinterpret_cast<const char*>(attribute->name)] = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
  }
  return found;
}

// Returns the first child element of that name, or null. The parent must not be null, so callers
// assert on one level before descending to the next.
const xmlNode* child(const xmlNode* parent, const std::string& name) {
  for (const xmlNode* node : elements(parent)) {
    if (nameOf(node) == name) return node;
  }
  return nullptr;
}

// ---- documents ----

TEST(XmlExport, TheExampleIsWrittenByteForByteInBothLayouts) {
  const Point point = example();
  const Instance instance(&point, Point::getClassDescriptor());
  // No line end follows the closing tag of objects, in either layout.
  EXPECT_EQ(xmlOf(instance),
            "<?xml version=\"1.0\"?>\r\n<objects>\r\n  <Point x=\"1\" y=\"2\">\r\n    <names>\r\n"
            "      <item value=\"a\" />\r\n      <item value=\"b\" />\r\n    </names>\r\n  </Point>\r\n</objects>");
  EXPECT_EQ(xmlOf(instance, Serializer::Indentation::FULL, Serializer::NewLine::LINUX),
            "<?xml version=\"1.0\"?>\n<objects>\n  <Point x=\"1\" y=\"2\">\n    <names>\n"
            "      <item value=\"a\" />\n      <item value=\"b\" />\n    </names>\n  </Point>\n</objects>");
  // NONE drops the line ends, whatever the new-line choice, and closes empty elements with "/>".
  EXPECT_EQ(xmlOf(instance, Serializer::Indentation::NONE),
            "<?xml version=\"1.0\"?><objects><Point x=\"1\" y=\"2\"><names><item value=\"a\"/><item value=\"b\"/>"
            "</names></Point></objects>");
}

TEST(XmlExport, AnElementWithoutChildrenIsClosedEmpty) {
  const Nothing nothing;
  EXPECT_EQ(xmlOf(Instance(&nothing, Nothing::getClassDescriptor())),
            "<?xml version=\"1.0\"?>\r\n<objects>\r\n  <Nothing />\r\n</objects>");
  // The two layouts differ inside the tag as well: a space stands before "/>" when indented and
  // none when not.
  EXPECT_EQ(xmlOf(Instance(&nothing, Nothing::getClassDescriptor()), Serializer::Indentation::NONE),
            "<?xml version=\"1.0\"?><objects><Nothing/></objects>");
  // An empty list is an empty element too.
  const Point point;
  EXPECT_EQ(xmlOf(Instance(&point, Point::getClassDescriptor()), Serializer::Indentation::NONE),
            "<?xml version=\"1.0\"?><objects><Point x=\"1\" y=\"2\"><names/></Point></objects>");
}

TEST(XmlExport, ALinkIsAnEmptyElementWhoseOnlyAttributeNamesTheTarget) {
  Part target("root/b");
  Pointer pointer;
  pointer.target = &target;
  EXPECT_EQ(xmlOf(Instance(&pointer, Pointer::getClassDescriptor()), Serializer::Indentation::NONE),
            "<?xml version=\"1.0\"?><objects><Pointer><target link=\"root/b\"/></Pointer></objects>");
  // A link to nothing still writes its attribute, with an empty value, instead of leaving it out.
  pointer.target = nullptr;
  EXPECT_EQ(xmlOf(Instance(&pointer, Pointer::getClassDescriptor()), Serializer::Indentation::NONE),
            "<?xml version=\"1.0\"?><objects><Pointer><target link=\"\"/></Pointer></objects>");
}

TEST(XmlExport, TheInlineHeaderStandsDirectlyBeforeTheDeclaration) {
  const Point point = example();
  Serializer serializer;
  serializer.setFormat(Serializer::Format::XML);
  serializer.setFormatHeader(Serializer::FormatHeader::INLINE);
  // The 25 characters are the 4 of "xml:" and the 21 of the declaration, so a line end or space
  // between the two would fail the comparison.
  EXPECT_EQ(saved(serializer, Instance(&point, Point::getClassDescriptor())).substr(0, 25), "xml:<?xml version=\"1.0\"?>");
}

// Values handed over after a child element has closed the start tag are dropped, and so is a
// value that is no object: nothing is open to take it.
TEST(XmlExport, AValueAfterAChildElementAndATopLevelValueAreDropped) {
  std::string out;
  {
    String text;
    StringStream stream(&text, 256);
    XmlEncoder encoder(&stream, Serializer::Indentation::NONE, Serializer::NewLine::LINUX);
    encoder.writeStartDocument(Instance(), String());
    // Only objects is open here, and it takes no attributes, so "top" vanishes.
    encoder.writeFieldValue(String("top"), String("1"), DescriptorHelper<I32>::getDescriptor(), false);
    encoder.writeObjectHeader(String("A"), nullptr, false, false);
    encoder.writeFieldValue(String("kept"), String("1"), DescriptorHelper<I32>::getDescriptor(), false);
    // Opening "sub" ends the start tag of A. "kept" came before it and became an attribute; "lost"
    // comes after it and has no start tag left to go into, even though A itself is still open.
    encoder.writeObjectHeader(String("sub"), nullptr, false, false);
    encoder.writeObjectFooter(String("sub"), nullptr, false, false);
    encoder.writeFieldValue(String("lost"), String("2"), DescriptorHelper<I32>::getDescriptor(), false);
    encoder.writeObjectFooter(String("A"), nullptr, false, false);
    encoder.writeEndDocument();
    ASSERT_EQ(encoder.close(), STATUS_SUCCESS);
    out = toStd(text);
  }
  EXPECT_EQ(out, "<?xml version=\"1.0\"?><objects><A kept=\"1\"><sub/></A></objects>");
  // The same rule through the whole Serializer: a bare number leaves objects without children.
  // Unlike other empty elements, objects is written as a pair of tags, not as "<objects/>".
  const I32 number = 5;
  EXPECT_EQ(xmlOf(Instance(&number, DescriptorHelper<I32>::getDescriptor()), Serializer::Indentation::NONE),
            "<?xml version=\"1.0\"?><objects></objects>");
}

// An encoder dropped in the middle of a document frees the elements still open (the leak
// checker of the address-sanitizer build sees it).
TEST(XmlExport, AnUnfinishedDocumentFreesItsOpenElements) {
  String text;
  StringStream stream(&text, 256);
  // Created with new so that the test decides when it is destroyed: before the text is read, and
  // without writeEndDocument or close.
  auto* encoder = new XmlEncoder(&stream, Serializer::Indentation::FULL, Serializer::NewLine::LINUX);
  encoder->writeStartDocument(Instance(), String());
  encoder->writeObjectHeader(String("A"), nullptr, false, false);
  encoder->writeObjectHeader(String("B"), nullptr, false, false);
  delete encoder;
  // A got its ">" when B was opened, while B's own start tag was still waiting for attributes. The
  // destructor adds no closing tags, so the text stops at "<B".
  EXPECT_EQ(toStd(text), "<?xml version=\"1.0\"?>\n<objects>\n  <A>\n    <B");
}

// ---- read back by libxml2 ----

TEST(XmlExport, ExportedObjectsFollowAsFurtherChildrenOfObjectsAndLibxml2ReadsTheValues) {
  Part top("root/top"), a("root/a"), c("root/c");
  top.number = 12;
  top.label = "first";
  // The object a is linked twice, from next and from parts, yet is expected once in the output:
  // three objects in all, in the order top, a, c.
  top.next = &a;
  top.parts.pushBackItem(Link<Part>(&a));
  top.parts.pushBackItem(Link<Part>(&c));
  top.ranges.pushBackItem(Range{4});
  a.number = 7;
  c.label = "third";
  for (const auto indentation : {Serializer::Indentation::FULL, Serializer::Indentation::NONE}) {
    SCOPED_TRACE(indentation);
    const std::string text = xmlOf(Instance(&top, top.getDescriptor()), indentation, Serializer::NewLine::WINDOWS,
                                   Serializer::LinkedObjects::EXPORT_LIST);
    const Doc doc = parse(text);
    ASSERT_NE(doc, nullptr) << text;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    ASSERT_EQ(nameOf(root), "objects");
    const std::vector<const xmlNode*> objects = elements(root);
    ASSERT_EQ(objects.size(), 3u) << text;
    std::vector<std::string> names;
    for (const xmlNode* object : objects) {
      EXPECT_EQ(nameOf(object), "Part");
      // The index operator yields an empty string for a missing name, so the comparison of the
      // lists below reports it; at() would throw instead.
      names.push_back(attributes(object)["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"root/top", "root/a", "root/c"}));
    const std::map<std::string, std::string> first = attributes(objects[0]);
    EXPECT_EQ(first.at("number"), "12");
    EXPECT_EQ(first.at("label"), "first");
    // Comparing the whole map also proves that the link carries no other attribute.
    EXPECT_EQ(attributes(child(objects[0], "next")), (std::map<std::string, std::string>{{"link", "root/a"}}));
    const xmlNode* parts = child(objects[0], "parts");
    ASSERT_NE(parts, nullptr);
    std::vector<std::string> links;
    for (const xmlNode* item : elements(parts)) links.push_back(attributes(item).at("link"));
    EXPECT_EQ(links, (std::vector<std::string>{"root/a", "root/c"}));
    const xmlNode* ranges = child(objects[0], "ranges");
    ASSERT_NE(ranges, nullptr);
    ASSERT_EQ(elements(ranges).size(), 1u);
    EXPECT_EQ(attributes(elements(ranges)[0]).at("low"), "4");
    EXPECT_EQ(attributes(objects[2]).at("label"), "third");
  }
}

TEST(XmlExport, ValuesWithMarkupCharactersReadBackAsWritten) {
  // Each text would be damaged if written raw. "&amp; stays text" would read back with a bare "&",
  // the "</Part>" one would end the element and start another, and tabs and line ends in an
  // attribute would be turned into spaces by the parser.
  const char* const values[] = {"\"quoted\"", "a < b > c", "fish & chips", "&amp; stays text", "it's",
                                "</Part><Injected x=\"1\">", "tab\there", "two\r\nlines\n"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    Part part("root/p");
    part.label = value;
    // The part links to itself. Linked objects are not exported here, so the document still holds
    // one object, as the size check below expects.
    part.parts.pushBackItem(Link<Part>(&part));
    Mixed mixed;
    mixed.words.pushBackItem(String(value));
    // Each value is tried in two places: as an attribute of the object itself (label) and as the
    // value attribute of a list item (words).
    for (const Instance& instance : {Instance(&part, part.getDescriptor()), Instance(&mixed, Mixed::getClassDescriptor())}) {
      const std::string text = xmlOf(instance);
      const Doc doc = parse(text);
      ASSERT_NE(doc, nullptr) << text;
      const std::vector<const xmlNode*> objects = elements(xmlDocGetRootElement(doc.get()));
      ASSERT_EQ(objects.size(), 1u) << text;
      if (instance.descriptor == part.getDescriptor()) {
        EXPECT_EQ(attributes(objects[0]).at("label"), value);
      } else {
        const xmlNode* words = child(objects[0], "words");
        ASSERT_NE(words, nullptr);
        ASSERT_EQ(elements(words).size(), 1u);
        EXPECT_EQ(attributes(elements(words)[0]).at("value"), value);
      }
    }
  }
}

// XML 1.0 has no form at all for the other control characters, not even a character reference:
// one of them in a value made the whole document unreadable. Each becomes U+FFFD.
TEST(XmlExport, AControlCharacterInAValueLeavesTheDocumentReadable) {
  // The NUL is appended as a single char, because a std::string built from a literal stops at the
  // first NUL and would lose "end".
  const std::string bad = std::string("bell\x07 esc\x1b[0m nul") + '\0' + "end";
  Part part("root/p");
  // Passing the length keeps the NUL and what follows it in the String.
  part.label = String(bad.data(), static_cast<int>(bad.size()));
  Mixed mixed;
  mixed.words.pushBackItem(String(bad.data(), static_cast<int>(bad.size())));
  // U+FFFD is EF BF BD in UTF-8. The literal is split before "end" because "e" is a hexadecimal
  // digit and would be read as part of the \xBD escape.
  const std::string expected = "bell\xEF\xBF\xBD esc\xEF\xBF\xBD[0m nul\xEF\xBF\xBD" "end";
  for (const Instance& instance : {Instance(&part, part.getDescriptor()), Instance(&mixed, Mixed::getClassDescriptor())}) {
    const std::string text = xmlOf(instance);
    const Doc doc = parse(text);
    ASSERT_NE(doc, nullptr) << text;
    const xmlNode* object = elements(xmlDocGetRootElement(doc.get())).at(0);
    if (instance.descriptor == part.getDescriptor()) {
      EXPECT_EQ(attributes(object).at("label"), expected);
    } else {
      const xmlNode* words = child(object, "words");
      ASSERT_NE(words, nullptr);
      EXPECT_EQ(attributes(elements(words).at(0)).at("value"), expected);
    }
  }
  // The encoder writes the replacement as a character reference, which the parser turns into the
  // three bytes expected above. 0x7F is allowed by XML 1.0 and passes unchanged.
  EXPECT_EQ(toStd(XmlEncoder::encodeText(String("a\x01z\x7f"))), "a&#xFFFD;z\x7f");
}

TEST(XmlExport, EncodeTextEscapesMarkupAndTheWhiteSpaceThatAttributesWouldLose) {
  // The apostrophe needs no escape since attributes are written in double quotes; the backslash
  // has no meaning in XML.
  EXPECT_EQ(toStd(XmlEncoder::encodeText(String("a&b<c>d\"e'f\\g"))), "a&amp;b&lt;c&gt;d&quot;e'f\\g");
  // Tab, carriage return and line feed become references to 9, 13 and 10, which the parser does
  // not normalize. A plain space stays.
  EXPECT_EQ(toStd(XmlEncoder::encodeText(String("t\tr\rn\n s"))), "t&#9;r&#13;n&#10; s");
  // Existing references are not recognized: each "&" is escaped, so text that looks like markup
  // reads back literally. Encoding twice therefore changes the value.
  EXPECT_EQ(toStd(XmlEncoder::encodeText(String("&amp;"))), "&amp;amp;");
  EXPECT_EQ(toStd(XmlEncoder::encodeText(String())), "");
}

}  // namespace
