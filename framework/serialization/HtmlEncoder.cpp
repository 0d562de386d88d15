/*
 * Writes an object as an editable HTML page: script and style first, then nested tables with a row
 * for each value, whose buttons call the page's script. For an instance that is not an Object, the
 * start hands the stream to a separate JSON serializer and stops the save. Headers push a level
 * and footers pop it; the top level supplies the slash-separated path and the item index that the
 * buttons send back. Control ids count up over the page and tie a text box or selection to its set
 * button.
 */
#include "framework/serialization/HtmlEncoder.h"

#include <mutex>

#include "framework/collections/ListBasedDescriptor.h"
#include "framework/collections/ObjectLinkDescriptor.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"
#include "framework/reflection/BaseEnumDescriptor.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/serialization/XmlEncoder.h"
#include "platform/base/Values.h"

namespace {

// Ends the line tables below. prepareText() compares the content, not the address, and has no
// other limit, so each table needs this entry last.
const char kEnd[] = "\x01";

// One declaration or brace a line.
const char* const kCssLines[] = {
    "body",
    "{",
    "height: 100%;",
    "font-family: Arial;",
    "}",
    "#overlay",
    "{",
    "visibility: hidden;",
    "position: absolute;",
    "left: 0px;",
    "top: 0px;",
    "width: 100%;",
    "width: 100%;",
    "height: 100%;",
    "text-align: center;",
    "z-index: 1000;",
    "background-color: #aaa;",
    "opacity: 0.9;",
    "-ms-filter: \"progid:DXImageTransform.Microsoft.Alpha(Opacity=90)\";",
    "filter: alpha(opacity=90);",
    "-moz-opacity: 0.9;",
    "-khtml-opacity: 0.9;",
    "}",
    "#box",
    "{",
    "width: 600px;",
    "margin: 100px auto;",
    "background-color: #fff;",
    "border: 3px solid #000;",
    "padding: 15px;",
    "text-align: center;",
    "}",
    "h1",
    "{",
    "font-size: 32px;",
    "}",
    "h2",
    "{",
    "font-size: 20px;",
    "}",
    "table",
    "{",
    "border-style: none;",
    "border-spacing: 3px;",
    "}",
    "table td",
    "{",
    "padding: 2px 4px;",
    "}",
    kEnd,
};

// One statement or brace a line. The URL of a field is "http://" + object_name + "&" + path.
// The buttons put into "save_cell" are made as elements, so that no name or type reaches
// markup.
const char* const kScriptLines[] = {
    "function execute_norefresh(method,url,body)",
    "{",
    "var request=new XMLHttpRequest();",
    "request.onreadystatechange=function()",
    "{",
    "if(request.readyState==4&&request.status!=200)",
    "{",
    "alert(\"Error : (\"+request.status+\") \"+request.responseText);",
    "}",
    "};",
    "request.open(method,url,true);",
    "if(body!=null)",
    "{",
    "request.send(body);",
    "}",
    "else",
    "{",
    "request.send();",
    "}",
    "}",
    "function execute(method,url,body)",
    "{",
    "var request=new XMLHttpRequest();",
    "request.onreadystatechange=function()",
    "{",
    "if(request.readyState!=4)",
    "{",
    "return;",
    "}",
    "if(request.status==200)",
    "{",
    "if(request.responseText.length==0)",
    "{",
    "window.location.reload();",
    "}",
    "else",
    "{",
    "window.location.href=\"http://\"+request.responseText;",
    "}",
    "}",
    "else",
    "{",
    "alert(\"Error : (\"+request.status+\") \"+request.responseText);",
    "}",
    "};",
    "request.open(method,url,true);",
    "if(body!=null)",
    "{",
    "request.send(body);",
    "}",
    "else",
    "{",
    "request.send();",
    "}",
    "}",
    "function set_text_modified(control,old_value)",
    "{",
    "var element=document.getElementById(control);",
    "if(element.value!=old_value)",
    "{",
    "element.style.backgroundColor=\"yellow\";",
    "}",
    "else",
    "{",
    "element.style.backgroundColor=\"\";",
    "}",
    "}",
    "function set_value(field,value)",
    "{",
    "execute(\"PUT\",\"http://\"+object_name+\"&\"+field,value);",
    "}",
    "function set_value_from_control(field,control)",
    "{",
    "set_value(field,document.getElementById(control).value);",
    "}",
    "function delete_item(field)",
    "{",
    "execute(\"DELETE\",\"http://\"+object_name+\"&\"+field,null);",
    "}",
    "function load_data(url)",
    "{",
    "var request=new XMLHttpRequest();",
    "request.onreadystatechange=function()",
    "{",
    "if(request.readyState!=4)",
    "{",
    "return;",
    "}",
    "if(request.status==200)",
    "{",
    "document.getElementById(\"data\").innerHTML=request.responseText;",
    "}",
    "else",
    "{",
    "document.getElementById(\"data\").innerHTML=\"<b>Unable to determine how to add data</b>\";",
    "}",
    "};",
    "request.open(\"GET\",url,true);",
    "request.send();",
    "}",
    "function overlay(state)",
    "{",
    "var element=document.getElementById(\"overlay\");",
    "element.style.visibility=(state!=0)?\"visible\":\"hidden\";",
    "}",
    "function cancel()",
    "{",
    "overlay(0);",
    "document.getElementById(\"data\").innerHTML=\"Please wait...\";",
    "document.getElementById(\"save_cell\").innerHTML=\"\";",
    "}",
    "function formatNewData(id,tag,value)",
    "{",
    "var element=document.getElementById(id);",
    "if(element!=null)",
    "{",
    "value=value.replace(tag,function(){return element.value;});",
    "}",
    "return value;",
    "}",
    "function formatValue()",
    "{",
    "var value=document.getElementById(\"new_data_format\").value;",
    "value=formatNewData(\"new_data_0\",\"??0?\",value);",
    "value=formatNewData(\"new_data_1\",\"??1?\",value);",
    "return value;",
    "}",
    "function begin_add_new_listitem(name,type)",
    "{",
    "load_data(\"/commands/newinstance/\"+type);",
    "cancel();",
    "var button=document.createElement(\"INPUT\");",
    "button.type=\"button\";",
    "button.name=\"savebutton\";",
    "button.value=\"\\u00a0add\\u00a0\";",
    "button.onclick=function(){add_new_listitem(name);};",
    "document.getElementById(\"save_cell\").appendChild(button);",
    "overlay(1);",
    "}",
    "function add_new_listitem(field)",
    "{",
    "execute(\"POST\",\"http://\"+object_name+\"&\"+field,formatValue());",
    "}",
    "function begin_set_link(name,type)",
    "{",
    "load_data(\"/commands/linkcandidates/\"+type);",
    "cancel();",
    "var button=document.createElement(\"INPUT\");",
    "button.type=\"button\";",
    "button.name=\"savebutton\";",
    "button.value=\"\\u00a0set\\u00a0\";",
    "button.onclick=function(){set_link(name);};",
    "document.getElementById(\"save_cell\").appendChild(button);",
    "overlay(1);",
    "}",
    "function set_link(field)",
    "{",
    "var list=document.getElementById(\"link_id\");",
    "set_value(field,list.options[list.selectedIndex].text);",
    "}",
    "function begin_add_new_link(name,type)",
    "{",
    "load_data(\"/commands/newinstance/\"+type);",
    "cancel();",
    "var button=document.createElement(\"INPUT\");",
    "button.type=\"button\";",
    "button.name=\"savebutton\";",
    "button.value=\"\\u00a0add\\u00a0\";",
    "button.onclick=function(){create_link(name);};",
    "document.getElementById(\"save_cell\").appendChild(button);",
    "overlay(1);",
    "}",
    "function create_link(field)",
    "{",
    "execute(\"POST\",\"http://\"+object_name+\"&\"+field,formatValue());",
    "}",
    "function begin_add_link(name,type)",
    "{",
    "load_data(\"/commands/linkcandidates/\"+type);",
    "cancel();",
    "var button=document.createElement(\"INPUT\");",
    "button.type=\"button\";",
    "button.name=\"savebutton\";",
    "button.value=\"\\u00a0add\\u00a0\";",
    "button.onclick=function(){add_link(name);};",
    "document.getElementById(\"save_cell\").appendChild(button);",
    "overlay(1);",
    "}",
    "function add_link(field)",
    "{",
    "var list=document.getElementById(\"link_id\");",
    "execute(\"POST\",\"http://\"+object_name+\"&\"+field,\"json:{\"+JSON.stringify(list.options[list.selectedIndex].text)+\" }\");",
    "}",
    "function open_edit(format)",
    "{",
    "window.open(window.location.pathname+\"?format=\"+format+\"&edit=\",\"_blank\",\"width=800,height=600,toolbar=no,menubar=no,scrollbars=no,resizable=yes\");",
    "}",
    kEnd,
};

// The two texts every page holds, assembled on first use.
std::once_flag gAssembled;
String* gCss = nullptr;
String* gScript = nullptr;

// call_once makes threads that save at the same time wait until both texts are complete;
// afterwards the strings are only read.
void assemble() {
  std::call_once(gAssembled, [] {
    // Never freed: pages may still be written while the process ends.
    gCss = new String();
    HtmlEncoder::prepareText(kCssLines, *gCss);
    gScript = new String();
    HtmlEncoder::prepareText(kScriptLines, *gScript);
  });
}

const Descriptor* stringDescriptor() { return DescriptorHelper<String>::getDescriptor(); }
const Descriptor* objectLinkDescriptor() { return DescriptorHelper<ObjectsInternal::ObjectLink>::getDescriptor(); }

// Null is a plain no in this and the next two helpers, so a value without a descriptor ends up
// shown as text without a control.
bool isA(const Descriptor* type, const Descriptor* other) { return type != nullptr && type->isADescriptor(other); }
bool isNativeNumber(const Descriptor* type) { return type != nullptr && type->isNative() && type->isNumeric(); }
bool isEnumeration(const Descriptor* type) { return type != nullptr && type->isEnum(); }

String baseNameOf(const Descriptor* type) { return type != nullptr ? type->name.getBaseName() : String(); }

}  // namespace

// ---- construction ----

HtmlEncoder::HtmlEncoder(StreamProvider* stream, Serializer::Indentation::Type indentationType,
                         Serializer::NewLine::Type)
    : Encoder(stream, indentationType, Serializer::NewLine::LINUX), controlId(1) {}

// The levels are owned here. Footers free them one by one in a complete page, so this loop takes
// care of those that an interrupted save left open.
HtmlEncoder::~HtmlEncoder() {
  for (int i = 0; i < levels.getCount(); ++i) delete levels[i];
}

// ---- the page frame ----

void HtmlEncoder::prepareText(const char* const* items, String& script) {
  for (const char* const* line = items; !(line[0][0] == '\x01' && line[0][1] == '\0'); ++line) {
    script.append(*line);
    script.append('\n');
  }
}

void HtmlEncoder::getCss(String& script) {
  assemble();
  script.append(*gCss);
}

void HtmlEncoder::getJavaScript(String& script) {
  assemble();
  script.append(*gScript);
}

void HtmlEncoder::writeCss() {
  assemble();
  out("<STYLE type=\"text/css\">\n", *gCss, "</STYLE>\n");
}

// The object's name goes in last, as the global object_name from which the script builds its
// request URLs. The functions read it when a button is used, so assigning it after them is early
// enough.
void HtmlEncoder::writeJavaScript(const Object* obj) {
  assemble();
  out("<SCRIPT type=\"text/javascript\">\n", *gScript, "object_name='",
      encodeTextJavascript(obj->getName().getFullName()), "';\n</SCRIPT>\n");
}

bool HtmlEncoder::writeStartDocument(const Instance& instance, const String&) {
  const Descriptor* type = instance.descriptor;
  if (instance.instance != nullptr && isA(type, Object::getClassDescriptor())) {
    const Object* object = static_cast<const Object*>(instance.instance);
    put("<HTML>\n");
    writeJavaScript(object);
    writeCss();
    out("<BODY>\n<H1>", encodeText(object->getName().getFullName()), "</H1>");
    return true;
  }
  StreamProvider* stream = writer.getStream();
  if (stream == nullptr) return false;
  Serializer json;
  json.setFormat(Serializer::Format::JSON_NOVERSION);
  json.setLinkedObjects(Serializer::LinkedObjects::EXPORT_LIST);
  json.setIndentation(Serializer::Indentation::FULL);
  json.setNewLine(Serializer::NewLine::WINDOWS);
  json.setFormatHeader(Serializer::FormatHeader::NONE);
  // This encoder has written nothing yet, so the JSON is all the stream gets; its failure is
  // the save's.
  if (json.save(instance, stream, nullptr) != STATUS_SUCCESS) writer.setFailed();
  // False ends the save whether the JSON succeeded or not: it is a whole document of its own, and
  // no page frame may follow it.
  return false;
}

// The script looks up the ids "overlay", "data" and "save_cell", so these have to change together
// with it. The overlay stays hidden until one of the begin_ functions shows it.
void HtmlEncoder::writeEndDocument() {
  put("<BR>"
      "<INPUT type=\"button\" name=\"edit_vorn\" value=\"open in vorn editor\" onclick=\"open_edit('text')\">"
      "&nbsp;"
      "<INPUT type=\"button\" name=\"edit_json\" value=\"open in json editor\" onclick=\"open_edit('json')\">"
      "<HR>"
      "<TABLE border=\"0\">"
      "<TR>"
      "<TD><A href=\"/resources/root\">Root</A></TD>"
      "<TD><INPUT type=\"button\" name=\"save_all\" value=\"save all\" "
      "onclick=\"execute_norefresh('GET','/commands/saveall',null)\" /></TD>"
      "</TR>"
      "</TABLE>"
      "<DIV id=\"overlay\">"
      " <DIV id=\"box\">"
      "  <DIV id=\"data\">Please wait...</div>"
      "  <TABLE><TR height=\"5\"><TD colspan=\"3\">&nbsp;</TD></TR><TR>"
      "   <TD width=\"50%\" align=\"right\" name=\"save_cell\" id=\"save_cell\"></TD>"
      "   <TD width=\"5\">&nbsp;</TD><TD width=\"50%\"><INPUT type=\"button\" name=\"cancel_data\" value=\"cancel\" "
      "onclick=\"cancel()\" /></TD>"
      "  </TD></TABLE>"
      " </DIV>"
      "</DIV>"
      "\n</BODY>\n</HTML>\n");
}

// ---- escaping ----

String HtmlEncoder::encodeText(const String& text) {
  String encoded;
  XmlEncoder::appendEscaped(text, false, encoded);
  return encoded;
}

// For text inside a single-quoted script string, so the double quote passes unchanged and it's
// becomes it\'s. The '<' is replaced because a closing script tag inside a name would end the
// script block early.
String HtmlEncoder::encodeTextJavascript(const String& text) {
  String encoded;
  encoded.reserve(text.getCount());
  for (int i = 0; i < text.getCount(); ++i) {
    switch (const char c = text[i]) {
      // Without the doubling, a value that ends in a backslash would swallow the quote that closes
      // the string.
      case '\\':
        encoded.append("\\\\", 2);
        break;
      case '\'':
        encoded.append("\\'", 2);
        break;
      case '<':
        encoded.append("\\x3C", 4);
        break;
      case '\r':
        encoded.append("\\r", 2);
        break;
      case '\n':
        encoded.append("\\n", 2);
        break;
      default:
        encoded.append(c);
    }
  }
  return encoded;
}

// The text goes through Name first and the full name is what gets encoded, so the result can
// differ from the input beyond the escapes. Only '<' and '>' are replaced here; callers add what
// their place in the page needs, as linkUrl() does for the double quote.
String HtmlEncoder::encodeUrl(const String& url) {
  const Name name(url);
  const String& full = name.getFullName();
  String encoded;
  encoded.reserve(full.getCount());
  for (int i = 0; i < full.getCount(); ++i) {
    const char c = full[i];
    if (c == '<') {
      encoded.append("%3C", 3);
    } else if (c == '>') {
      encoded.append("%3E", 3);
    } else {
      encoded.append(c);
    }
  }
  return encoded;
}

// ---- controls and rows ----

U32 HtmlEncoder::getNextControlId() { return controlId++; }

void HtmlEncoder::writeBeginLine() { put("<TR>"); }

void HtmlEncoder::writeEndLine() { put("</TR>"); }

// The digits come out lowest first and are then turned round: 407 gives 7, 0, 4 and is written as
// 407. The do loop gives 0 its one digit, and ten places hold the largest U32, 4294967295.
void HtmlEncoder::put(U32 number) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  char text[10];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  (void)writer.writeText(text, count);
}

// The order follows the browser, which first undoes the HTML escape of the attribute and then runs
// the result as script, so the script escape has to be the inner one. The text it's therefore
// enters encodeText() as it\'s.
void HtmlEncoder::putScriptArgument(const String& text) { put(encodeText(encodeTextJavascript(text))); }

// Builds the path of a value under the open structure, in the form the buttons send back: "speed"
// in the member "motor" gives "motor/speed", and the third item of its list "axes" gives
// "motor/axes/2". List items go by index and their own name is ignored. Directly in the page's
// object the level name is empty, and the part stands alone.
String HtmlEncoder::getFieldName(LevelState* level, const String& name, bool isListItem) {
  String part;
  if (isListItem && level != nullptr) {
    valueToString(static_cast<int>(level->items), part);
  } else {
    part = name;
  }
  if (level == nullptr || level->name.isEmpty()) return part;
  String path(level->name);
  path.append('/');
  path.append(part);
  return path;
}

String HtmlEncoder::getDescriptorLink(const Descriptor* descriptor) {
  if (descriptor == nullptr) return String();
  const String base = baseNameOf(descriptor);
  String link("<a href=\"/types/");
  link.append(encodeText(encodeUrl(base)));
  link.append("\">", 2);
  link.append(encodeText(base));
  link.append("</a>", 4);
  return link;
}

// A value whose target is a descriptor links to the page of the type it names, and an empty one
// gives no text. For other targets an empty value shows as {null}, and a name becomes an anchor
// whose address is the name itself behind the protocol, the same form the script builds with
// object_name.
String HtmlEncoder::linkUrl(const Descriptor* target, const String& value) {
  if (isA(target, Descriptor::getClassDescriptor())) {
    return value.isEmpty() ? String() : getDescriptorLink(Descriptors::get(value));
  }
  if (value.isEmpty()) return String("{null}");
  // The double quote is percent-encoded too: the link stands in a double-quoted attribute.
  const String url = encodeUrl(value);
  String href;
  href.reserve(url.getCount());
  for (int i = 0; i < url.getCount(); ++i) {
    if (url[i] == '"') {
      href.append("%22", 3);
    } else {
      href.append(url[i]);
    }
  }
  String link("<a href=\"http://");
  link.append(encodeText(href));
  link.append("\">", 2);
  link.append(encodeText(value));
  link.append("</a>", 4);
  return link;
}

// Leaves the third cell open for the value. The functions that add buttons close that cell and
// open another one, so the single closing tag written by the caller fits both kinds of row.
void HtmlEncoder::writeFieldCells(const String& name, const Descriptor* descriptor) {
  out("<TD align=\"right\">", getDescriptorLink(descriptor), "</TD><TD>", encodeText(name), "</TD><TD>");
}

void HtmlEncoder::writeObjectHeader(const String& name, const Descriptor* descriptor, bool, bool) {
  LevelState* enclosing = topLevel();
  // items starts at -1 and is set to 0 below for a nested array, whose values are then numbered
  // from 0.
  LevelState* level = new (std::nothrow) LevelState{String(), -1};
  if (level == nullptr) {
    writer.setFailed();
    return;
  }
  if (enclosing == nullptr) {
    // The page's object: the serializer names it by its class.
    out("<h2>", getDescriptorLink(Descriptors::get(name)), "</h2>");
  } else {
    out("<TR><TD valign=\"top\" align=\"right\">", getDescriptorLink(descriptor), "</TD><TD valign=\"top\">",
        encodeText(name), "</TD><TD>");
    // The page's object keeps an empty level name, so its members start a path: "motor" first,
    // then "motor/axes" for a structure inside it.
    if (enclosing->name.isEmpty()) {
      level->name = name;
    } else {
      level->name = enclosing->name;
      level->name.append('/');
      level->name.append(name);
    }
    if (descriptor != nullptr && descriptor->isArray()) level->items = 0;
  }
  levels.pushBackItem(level);
  // For a nested structure this table stands in the third cell of the row just begun;
  // writeObjectFooter() closes the table, the cell and the row.
  put("<TABLE border=\"1\">");
}

void HtmlEncoder::writeObjectFooter(const String& name, const Descriptor* descriptor, bool isList, bool) {
  put("</TABLE>");
  if (levels.isEmpty()) return;
  // The finished level is removed before any button is written. If none is left, the page's own
  // object has ended, and that one has no surrounding row to close.
  delete levels[levels.getCount() - 1];
  levels.setCount(levels.getCount() - 1);
  if (levels.isEmpty()) return;
  put("</TD><TD valign=\"top\">");
  if (isList) {
    // The item type decides which buttons a list gets: links get add and new, object links none,
    // and the rest a single add. A descriptor that is not a ListBasedDescriptor leaves item null
    // and ends in the last case.
    const ListBasedDescriptor* list = dynamic_cast<const ListBasedDescriptor*>(descriptor);
    const Descriptor* item = list != nullptr ? list->child : nullptr;
    if (item != nullptr && item->isLink()) {
      writeUpdatableListLink(name, static_cast<const LinkBasedDescriptor*>(item));
    } else if (!isA(item, objectLinkDescriptor())) {
      writeUpdatableListItem(name, descriptor);
    }
  } else {
    put("&nbsp;");
  }
  put("</TD></TR>");
}

void HtmlEncoder::writeFieldValue(const String& name, const String& value, const Descriptor* descriptor,
                                  bool isListItem) {
  LevelState* level = topLevel();
  if (level == nullptr) return;  // values are written inside an object only
  // Built before the item count moves on, so that the buttons of a list item carry its own index.
  const String path = getFieldName(level, name, isListItem);
  writeBeginLine();
  const bool link = descriptor != nullptr && descriptor->isLink();
  if (link || isA(descriptor, objectLinkDescriptor())) {
    // For an object link no child descriptor is asked; Object serves as the target type, both for
    // the link text and for the type the buttons pass on.
    const Descriptor* target =
        link ? static_cast<const ReferencedItemBaseDescriptor*>(descriptor)->child : Object::getClassDescriptor();
    const String url = linkUrl(target, value);
    if (isListItem) {
      put("<TD>");
      // Only a typed link can be edited inside a list. An object link is just shown, which matches
      // its list having no add button.
      if (link) {
        writeLinkListItem(path, value, url, target);
      } else {
        writeReadOnlyListItem(path, value, url);
      }
      ++level->items;
    } else {
      writeFieldCells(name, descriptor);
      writeLinkField(path, encodeText(value), url, target);
    }
    put("</TD>");
    writeEndLine();
    return;
  }
  if (isListItem) {
    put("<TD>");
    if (isA(descriptor, stringDescriptor())) {
      writeWritableListItem(path, value, descriptor, 64);
    } else if (isNativeNumber(descriptor)) {
      writeWritableListItem(path, value, descriptor, 8);
    } else {
      put(encodeText(value));
    }
    put("</TD>");
    // Counted here and in the link branch above. A missed count would give the next item the same
    // index, and its buttons would address the wrong one.
    ++level->items;
    writeEndLine();
    return;
  }
  writeFieldCells(name, descriptor);
  // The order of the tests counts: the enumeration comes before the number, so it gets its
  // selection even where its descriptor also answers as a native number.
  if (isA(descriptor, stringDescriptor())) {
    writeWritableField(path, value, descriptor, 64);
  } else if (isEnumeration(descriptor)) {
    writeWritableField(path, value, descriptor, 20);
  } else if (isNativeNumber(descriptor)) {
    writeWritableField(path, value, descriptor, 8);
  } else {
    put(encodeText(value));
  }
  put("</TD>");
  writeEndLine();
}

// ---- row contents ----

void HtmlEncoder::writeWritableField(const String& name, const String& value, const Descriptor* descriptor,
                                     int textBoxSize) {
  // The id is drawn once and handed on, because the control, its change handler and its set button
  // have to agree on it.
  const U32 id = getNextControlId();
  if (isEnumeration(descriptor)) {
    writeWritableEnumField(name, value, descriptor, textBoxSize, id);
  } else {
    writeWritableField(name, value, descriptor, textBoxSize, id);
  }
}

void HtmlEncoder::writeWritableField(const String& name, const String& value, const Descriptor*, int textBoxSize,
                                     unsigned int id) {
  // With id 7 the box is tb7 and its button sb7. A change compares the box with the value written
  // here and colours it when they differ; the button sends the box's text to the field's path. A
  // negative size is raised to 0 before the cast, which would turn it into a huge number.
  out("<INPUT type=\"text\" name=\"tb", id, "\" id=\"tb", id, "\" value=\"", encodeText(value), "\" size=\"",
      static_cast<U32>(textBoxSize < 0 ? 0 : textBoxSize), "\" onchange=\"set_text_modified('tb", id, "','");
  // The value stands twice in this control, above as attribute text and here as a script string,
  // hence the different escaping.
  putScriptArgument(value);
  out("')\" /></TD><TD><INPUT type=\"button\" name=\"sb", id, "\" value=\"set\" onclick=\"set_value_from_control('");
  putScriptArgument(name);
  out("', 'tb", id, "')\" />");
}

void HtmlEncoder::writeWritableEnumField(const String& name, const String& value, const Descriptor* descriptor, int,
                                         unsigned int id) {
  out("<SELECT name=\"cb", id, "\" id=\"cb", id, "\" onchange=\"set_text_modified('cb", id, "','");
  putScriptArgument(value);
  put("')\">");
  // With another descriptor class the selection is still written, but without options.
  if (const BaseEnumDescriptor* enumeration = dynamic_cast<const BaseEnumDescriptor*>(descriptor)) {
    const List<BaseEnumDescriptor::EnumItem>& items = enumeration->getItems();
    for (int i = 0; i < items.getCount(); ++i) {
      const String& text = items[i].text;
      const String shown = encodeText(text);
      // The item whose text equals the value is preselected. If none matches, none is marked, and
      // browsers then show the first option.
      out("<OPTION ", text == value ? "selected " : "", "value=\"", shown, "\">", shown, "&nbsp;&nbsp;&nbsp;</OPTION>");
    }
  }
  out("</SELECT></TD><TD><INPUT type=\"button\" name=\"sb", id, "\" value=\"set\" onclick=\"set_value_from_control('");
  putScriptArgument(name);
  out("', 'cb", id, "')\" />");
}

// The script sends a DELETE for the path and reloads the page when the answer is empty, so the
// items that remain are written again with new indexes.
void HtmlEncoder::writeDeleteButton(const String& path, U32 id) {
  out("<INPUT type=\"button\" name=\"db", id, "\" value=\"delete\" onclick=\"delete_item('");
  putScriptArgument(path);
  put("')\" />");
}

void HtmlEncoder::writeWritableListItem(const String& name, const String& value, const Descriptor* descriptor,
                                        int textBoxSize) {
  const U32 id = getNextControlId();
  writeWritableField(name, value, descriptor, textBoxSize, id);
  put("&nbsp;");
  writeDeleteButton(name, id);
}

// url is finished markup from linkUrl(), already escaped; escaping it again would show the tags as
// text.
void HtmlEncoder::writeReadOnlyListItem(const String&, const String&, const String& url) { put(url); }

// The type passed to the script is the list's own, not the item's; the script asks for it under
// /commands/newinstance/.
void HtmlEncoder::writeUpdatableListItem(const String& name, const Descriptor* descriptor) {
  const U32 id = getNextControlId();
  out("<INPUT type=\"button\" name=\"b", id, "\" value=\"add\" onclick=\"begin_add_new_listitem('");
  putScriptArgument(name);
  put("', '");
  putScriptArgument(baseNameOf(descriptor));
  put("')\" />");
}

// The two buttons pass different types: add asks for candidates of the type the link points to,
// new asks for an instance of the link type itself.
void HtmlEncoder::writeUpdatableListLink(const String& name, const LinkBasedDescriptor* descriptor) {
  const U32 id = getNextControlId();
  out("<INPUT type=\"button\" name=\"nb", id, "\" value=\"add\" onclick=\"begin_add_link('");
  putScriptArgument(name);
  put("', '");
  putScriptArgument(baseNameOf(descriptor != nullptr ? descriptor->child : nullptr));
  out("')\" />&nbsp;<INPUT type=\"button\" name=\"nb", id, "\" value=\"new\" onclick=\"begin_add_new_listitem('");
  putScriptArgument(name);
  put("', '");
  putScriptArgument(baseNameOf(descriptor));
  put("')\" />");
}

// Closes the value cell and opens the one for the buttons, which writeFieldValue() closes after
// the caller has added its own. The clear button sends an empty value through set_value().
void HtmlEncoder::writeLinkButtons(const String& path, const Descriptor* target, U32 id) {
  out("</TD><TD><INPUT type=\"button\" name=\"eb", id, "\" value=\"edit\" onclick=\"begin_set_link('");
  putScriptArgument(path);
  put("', '");
  putScriptArgument(baseNameOf(target));
  out("')\" />&nbsp;<INPUT type=\"button\" name=\"cb", id, "\" value=\"clear\" onclick=\"set_value('");
  putScriptArgument(path);
  put("', '')\" />&nbsp;");
}

void HtmlEncoder::writeLinkField(const String& name, const String&, const String& url, const Descriptor* descriptor) {
  const U32 id = getNextControlId();
  put(url);
  writeLinkButtons(name, descriptor, id);
  // Unlike the list version, new passes the type the link points to, since descriptor is already
  // the target here.
  out("<INPUT type=\"button\" name=\"nb", id, "\" value=\"new\" onclick=\"begin_add_new_link('");
  putScriptArgument(name);
  put("', '");
  putScriptArgument(baseNameOf(descriptor));
  put("')\" />");
}

void HtmlEncoder::writeLinkListItem(const String& name, const String&, const String& url,
                                    const Descriptor* descriptor) {
  const U32 id = getNextControlId();
  put(url);
  // In a list a delete button takes the place of new: clear sends an empty value to the item's
  // path, while delete asks for the item itself to go.
  writeLinkButtons(name, descriptor, id);
  writeDeleteButton(name, id);
}
