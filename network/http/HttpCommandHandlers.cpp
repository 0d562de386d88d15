// The routes of the HTML pages' editor: save all, the edit page's save, the candidates of a link
// and the form for a new list item or object.
#include "framework/objects/Object.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/serialization/HtmlEncoder.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListSet.h"
#include "network/http/HttpAnswer.h"
#include "network/http/HttpRequestHandlers.h"
#include "network/http/HttpRequestParser.h"
#include "platform/base/Name.h"

namespace {

using HttpAnswer::Kind;

typedef ListSet<String, LessThan<String>> SortedNames;

// The lines of a command's answer up to the first empty one, sorted and without duplicates; a
// last line without line feed counts.
SortedNames linesOf(const String& answer) {
  SortedNames names;
  for (int start = 0; start < answer.getCount();) {
    const Integer end = answer.indexOf('\n', start);
    const int stop = end < 0 ? answer.getCount() : static_cast<int>(end);
    if (stop == start) break;
    names.insertItem(answer.getSubString(start, stop - start));
    start = stop + 1;
  }
  return names;
}

// The first '/'-piece of the text after the command word, decoded; false when there is none.
bool typeNameOf(const String& args, String& typeName) {
  List<String> pieces;
  (void)args.splitString('/', pieces);
  if (pieces.isEmpty() || pieces[0].isEmpty()) return false;
  HttpRequestParserHelper::decodeField(pieces[0], typeName);
  return true;
}

const Descriptor* childOf(const Descriptor* type, const char* child) {
  const auto entry = type->getChildTypes().findItem(String(child));
  return entry != type->getChildTypes().getEnd() ? entry->value.get() : nullptr;
}

// The kind of form a type offers, and the type the form is for.
enum class Form { NONE, VALUE, OBJECT };

Form formOf(const Descriptor*& type) {
  if (type->isLink()) {
    type = childOf(type, "link");
    return type != nullptr ? Form::OBJECT : Form::NONE;
  }
  if (type->isArray()) {
    type = childOf(type, "item");
    if (type == nullptr) return Form::NONE;
    if (type->isLink()) {
      type = childOf(type, "link");
      return type != nullptr ? Form::OBJECT : Form::NONE;
    }
    return type->isNative() ? Form::VALUE : Form::NONE;
  }
  return type->isADescriptor(Object::getClassDescriptor()) ? Form::OBJECT : Form::NONE;
}

void appendValueForm(const Descriptor* item, String& body) {
  const bool text = item->isADescriptor(DescriptorHelper<String>::getDescriptor()) ||
                    item->isADescriptor(DescriptorHelper<Name>::getDescriptor());
  body.append("<INPUT type=\"hidden\" name=\"new_data_format\" id=\"new_data_format\" value=\"native:??0?\" />");
  body.append(String::format(
      "<TD width=\"50%%\" align=\"right\">Value to add</TD><TD width=\"5\">&nbsp;</TD><TD width=\"50%%\"><INPUT "
      "type=\"text\" name=\"new_data_0\" id=\"new_data_0\" value=\"\" size=\"%0\" "
      "onchange=\"set_text_modified('new_data_0','')\" /></TD>",
      text ? 64 : 8));
}

// Names of classes can be created remotely: every one is encoded where it stands.
void appendObjectForm(const String& typeName, const SortedNames& classes, String& body) {
  body.append(String::format("<INPUT type=\"hidden\" name=\"new_data_format\" id=\"new_data_format\" value=\"%0\" />",
                             HtmlEncoder::encodeText(String("json:{ \"??1?\": { \"name\":\"??0?\" }}"))));
  body.append(String::format("<INPUT type=\"hidden\" name=\"new_data_1\" id=\"new_data_1\" value=\"%0\" />",
                             HtmlEncoder::encodeText(typeName)));
  body.append(String::format(
      "<TD width=\"50%%\" align=\"right\">Object type</TD><TD width=\"5\">&nbsp;</TD><TD width=\"50%%\">"));
  body.append(
      "<SELECT name=\"type_id\" id=\"type_id\" onchange=\"document.getElementById('new_data_1').value="
      "document.getElementById('type_id')[document.getElementById('type_id').selectedIndex].text\">");
  for (auto name = classes.getBegin(); name != classes.getEnd(); ++name) {
    body.append(String::format("<OPTION%1>%0</OPTION>", HtmlEncoder::encodeText(*name),
                               *name == typeName ? " selected=\"selected\"" : ""));
  }
  body.append("</SELECT>");
  body.append("</TD>");
  body.append("</TR><TR>");
  body.append(String::format(
      "<TD width=\"50%%\" align=\"right\">Object name</TD><TD width=\"5\">&nbsp;</TD><TD width=\"50%%\"><INPUT "
      "type=\"text\" name=\"new_data_0\" id=\"new_data_0\" value=\"\" size=\"64\" "
      "onchange=\"set_text_modified('new_data_0','')\" /></TD>"));
}

}  // namespace

Status HttpGetSaveAllRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                   Writer* responseWriter, const String&, const String&,
                                                   const HttpRequestParts::Params&, const String&, const String&) {
  HttpAnswer::runAndWrite(httpServer, responseWriter, Kind::NO_CACHE, HttpAnswer::command({"saveAll"}));
  return STATUS_SUCCESS;
}

Status HttpPostEditRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                 Writer* responseWriter, const String&, const String&,
                                                 const HttpRequestParts::Params&, const String& requestContent,
                                                 const String&) {
  String format;
  String data;
  HttpRequestParserHelper::getContentAsSerializedData(requestContent, format, data);
  if (!(format == "json" || format == "text" || format == "xml")) {
    HttpAnswer::writeRefused(responseWriter, Kind::NO_CACHE);
    return STATUS_SUCCESS;
  }
  while (data.endsWith('\0')) data.popBackItem();
  HttpAnswer::runAndWrite(httpServer, responseWriter, Kind::NO_CACHE,
                          HttpAnswer::command({"create", String(), format, String::convertUt8toAnsi(data)}));
  return STATUS_SUCCESS;
}

Status HttpGetLinkCandidatesRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                          Writer* responseWriter, const String&, const String&,
                                                          const HttpRequestParts::Params&, const String&,
                                                          const String& path) {
  String typeName;
  String answer;
  if (!typeNameOf(path, typeName)) {
    HttpAnswer::writeRefused(responseWriter, Kind::NO_CACHE);
    return STATUS_SUCCESS;
  }
  if (HttpAnswer::run(httpServer, HttpAnswer::command({"search", "type", typeName}), answer) != STATUS_SUCCESS) {
    HttpAnswer::writeRefused(responseWriter, Kind::NO_CACHE);
    return STATUS_SUCCESS;
  }
  const SortedNames names = linesOf(answer);
  String body("<SELECT name=\"link_id\" id=\"link_id\">");
  // Object names can be created remotely: each is encoded as the text of its option.
  for (auto name = names.getBegin(); name != names.getEnd(); ++name) {
    body.append(String::format("<OPTION>%0</OPTION>", HtmlEncoder::encodeText(*name)));
  }
  body.append("</SELECT>");
  HttpAnswer::write(responseWriter, Kind::NO_CACHE, STATUS_SUCCESS, body);
  return STATUS_SUCCESS;
}

Status HttpGetNewInstanceRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                       Writer* responseWriter, const String&, const String&,
                                                       const HttpRequestParts::Params&, const String&,
                                                       const String& path) {
  String requested;
  const Descriptor* type = typeNameOf(path, requested) ? Descriptors::get(requested) : nullptr;
  const Form form = type != nullptr ? formOf(type) : Form::NONE;
  if (form == Form::NONE) {
    HttpAnswer::writeRefused(responseWriter, Kind::CACHED);
    return STATUS_SUCCESS;
  }
  const String typeName = type->getClassName();
  String body("<TABLE><TR>");
  if (form == Form::VALUE) {
    appendValueForm(type, body);
  } else {
    String answer;
    if (HttpAnswer::run(httpServer, HttpAnswer::command({"type_search", typeName}), answer) == STATUS_SUCCESS) {
      appendObjectForm(typeName, linesOf(answer), body);
    }
  }
  body.append("</TR></TABLE>");
  HttpAnswer::write(responseWriter, Kind::CACHED, STATUS_SUCCESS, body);
  return STATUS_SUCCESS;
}
