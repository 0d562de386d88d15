// The resource, type and file routes, and the edit page.
#include "framework/collections/ListDescriptor.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "network/http/HttpAnswer.h"
#include "network/http/HttpRequestHandlers.h"
#include "network/http/HttpRequestParser.h"
#include "platform/base/Command.h"
#include "platform/base/Log.h"

namespace {

using HttpAnswer::Kind;

// The object's full name: the server's name, then the object part of the url.
String qualified(const Vorn::SharedPtr<HttpServer>& server, const String& object) {
  return String(server->getName()).append(object);
}

// The verb, the object's full name and the field when the url names one (after its '&').
List<String> objectCommand(const char* verb, const Vorn::SharedPtr<HttpServer>& server, const String& url) {
  String object;
  String field;
  (void)HttpRequestParserHelper::getObjectRequested(url, object, field);
  List<String> command = HttpAnswer::command({verb, qualified(server, object)});
  if (!field.isEmpty()) command.pushBackItem(field);
  return command;
}

// What "get" answers for a value: the serializer as the commands set it up.
void serializeValue(const Instance& value, const String& format, String& answer) {
  Serializer serializer;
  serializer.setIndentation(Serializer::Indentation::FULL);
  serializer.setNewLine(Serializer::NewLine::WINDOWS);
  serializer.setFormat(Serializer::getFormat(format));
  serializer.setFormatHeader(Serializer::FormatHeader::NONE);
  serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
  MemoryStream stream;
  (void)serializer.save(value, &stream, nullptr);
  answer.append(reinterpret_cast<const char*>(stream.getData()), stream.getSize());
}

// The "get" of the field "name" on the connection thread: the object is found and its name
// copied under the container's lock, so a deletion on the deferred thread waits for the copy.
// Without a container of the server's own (a bare server) the command table answers it.
Status runNameGet(const Vorn::SharedPtr<HttpServer>& server, const List<String>& command, String& answer) {
  const Objects* objects = server->getObjects();
  if (objects == nullptr) return Commands::run(command, answer);
  Name name;
  if (!objects->copyObjectName(Name(command[1]), name)) {
    answer.append(String::format("object not found: %0", command[1]));
    answer.append('\n');
    return STATUS_FAILURE;
  }
  serializeValue(Instance(&name, DescriptorHelper<Name>::getDescriptor()), command[3], answer);
  return STATUS_SUCCESS;
}

// '&', '<' and '>' as entities: text shown, and posted back, as it is.
String escapeForPage(const String& text) {
  String out;
  out.reserve(text.getCount());
  for (int i = 0; i < text.getCount(); ++i) {
    switch (text[i]) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      default:
        out.append(text[i]);
    }
  }
  return out;
}

// The word the save button sends before the edited text, of the words that "create" reads back:
// a version-1 connection's "json_noversion" is JSON all the same, and any other word was
// written as text. The request's own word never reaches the page's script.
const char* editFormatOf(const String& format) {
  if (format == "json" || format == "json_noversion") return "json";
  if (format == "html") return "html";
  return "text";
}

const char* const kEditPageLines[] = {
    "<HTML>",
    "<HEAD>",
    " <TITLE>%0</TITLE>",
    "</HEAD>",
    "<STYLE type=\"text/css\">",
    "table{ ",
    " border-collapse:collapse; ",
    " padding:0; ",
    " width:100%%;",
    " height:100%%;",
    "}",
    "th",
    "{",
    " height:50px;",
    "}",
    "tbody",
    "{",
    " height:100%%;",
    "}",
    "tfoot",
    "{",
    " height:50px;",
    "}",
    ".text_edit {",
    " width:100%%;",
    " height:100%%;",
    " word-wrap:normal;",
    " overflow:auto;",
    " resize: none;",
    " display:block",
    "}",
    "</STYLE>",
    "<SCRIPT type=\"text/javascript\">",
    "function execute(method,url,body){",
    "  xmlhttp=new XMLHttpRequest();",
    "  xmlhttp.onreadystatechange=function() {",
    "    if(xmlhttp.readyState==4){",
    "      if(xmlhttp.status==200) {",
    "        if(xmlhttp.responseText==''){",
    "          window.opener.location.reload(true);",
    "        }",
    "        else {",
    "          window.opener.location = 'http://'+xmlhttp.responseText",
    "        }",
    "        window.close();",
    "      }",
    "      else {",
    "        alert('Error : ('+xmlhttp.status+') '+xmlhttp.responseText)",
    "      }",
    "    }",
    "  }",
    "  xmlhttp.open(method,url,true)",
    "  if(body == null)",
    "    xmlhttp.send();",
    "  else",
    "    xmlhttp.send(body);",
    "}",
    "function save(){",
    " execute('POST','/commands/edit/'+window.location.pathname, '%2:'+document.getElementById('data').value)",
    "}",
    "</SCRIPT>",
    "<BODY>",
    " <DIV id=\"page\">",
    "  <TABLE border=\"1\">",
    "   <THEAD>",
    "\t <TH colspan=\"3\"><H1>%0</H1></TH>",
    "\t</THEAD>",
    "\t<TBODY>",
    "\t <TR height=\"100%%\">",
    "\t  <TD colspan=\"3\"><textarea class=\"text_edit\" name=\"data\" id=\"data\">%1</textarea></TD>",
    "\t </TR>",
    "    <TR>",
    "\t  <TD width=\"50%%\" align=\"right\"><input type=\"button\" value=\"&nbsp;save&nbsp;\" onclick=\"save()\" /></TD>",
    "     <TD width=\"5\">&nbsp;</TD>",
    "\t  <TD width=\"50%%\"><input type=\"button\" value=\"cancel\" onclick=\"window.close()\" /></TD>",
    "    </TR>",
    "\t</TBODY>",
    "  </TABLE>",
    " </DIV>",
    "</BODY>",
    "</HTML>",
};
constexpr int kEditPageLineCount = sizeof kEditPageLines / sizeof kEditPageLines[0];
static_assert(kEditPageLineCount == 81, "the edit page has 81 lines");

const char kEndOfLines[] = "\x01";

}  // namespace

// ---- GET resources and the edit page ----

void HttpGetResourceRequestParser::prepareText(const String* lines, String& text) {
  for (const String* line = lines; !(*line == kEndOfLines); ++line) {
    text.append(*line);
    text.append('\n');
  }
}

void HttpGetResourceRequestParser::getEditPage(String& page) {
  String lines[kEditPageLineCount + 1];
  for (int i = 0; i < kEditPageLineCount; ++i) lines[i] = kEditPageLines[i];
  lines[kEditPageLineCount] = kEndOfLines;
  prepareText(lines, page);
}

void HttpGetResourceRequestParser::writeAsEdit(const String& title, const String& format, String& data) {
  // Built once, on first use; C++ guards the first construction against a second thread.
  static const String frame = [] {
    String page;
    getEditPage(page);
    return page;
  }();
  data = String::format(frame.get(), escapeForPage(title), escapeForPage(data), editFormatOf(format));
}

Status HttpGetResourceRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                    Writer* responseWriter, const String& requestedFormat,
                                                    const String& url, const HttpRequestParts::Params& urlParams,
                                                    const String&, const String& path) {
  String object;
  String field;
  (void)HttpRequestParserHelper::getObjectRequested(url, object, field);
  const String fullName = qualified(httpServer, object);
  String answer;
  Status status = STATUS_FAILURE;
  if (path.isEmpty()) {
    status = HttpAnswer::run(httpServer, HttpAnswer::command({"root", requestedFormat}), answer);
  } else {
    const List<String> command = HttpAnswer::command({"get", fullName, field.isEmpty() ? String("/") : field, requestedFormat});
    status = field == "name" ? runNameGet(httpServer, command, answer) : HttpAnswer::run(httpServer, command, answer);
  }
  if (urlParams.findItem(String("edit")) != urlParams.getEnd()) {
    // A named field's page is titled by its object: the field shows in the text.
    writeAsEdit(field.isEmpty() ? fullName : String(fullName).append(' '), requestedFormat, answer);
  }
  HttpAnswer::write(responseWriter, Kind::NO_CACHE, status, answer);
  return STATUS_SUCCESS;
}

// ---- POST, PUT, DELETE, PATCH resources ----

Status HttpPostResourceRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                     Writer* responseWriter, const String&, const String& url,
                                                     const HttpRequestParts::Params&, const String& requestContent,
                                                     const String& path) {
  String format;
  String data;
  HttpRequestParserHelper::getContentAsSerializedData(requestContent, format, data);
  if (!(format == "native" || format == "json" || format == "xml") || path.isEmpty()) {
    HttpAnswer::writeRefused(responseWriter, Kind::PLAIN);
    return STATUS_SUCCESS;
  }
  List<String> command = objectCommand("create", httpServer, url);
  if (!(format == "native")) command.pushBackItem(format);
  command.pushBackItem(String::convertUt8toAnsi(data));
  HttpAnswer::runAndWrite(httpServer, responseWriter, Kind::PLAIN, command);
  return STATUS_SUCCESS;
}

Status HttpPutResourceRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                    Writer* responseWriter, const String&, const String& url,
                                                    const HttpRequestParts::Params&, const String& requestContent,
                                                    const String& path) {
  if (path.isEmpty()) {
    HttpAnswer::writeRefused(responseWriter, Kind::PLAIN);
    return STATUS_SUCCESS;
  }
  List<String> command = objectCommand("set", httpServer, url);
  command.pushBackItem(String::convertUt8toAnsi(requestContent));
  HttpAnswer::runAndWrite(httpServer, responseWriter, Kind::PLAIN, command);
  return STATUS_SUCCESS;
}

Status HttpDeleteResourceRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                       Writer* responseWriter, const String&, const String& url,
                                                       const HttpRequestParts::Params&, const String&,
                                                       const String& path) {
  if (path.isEmpty()) {
    HttpAnswer::writeRefused(responseWriter, Kind::PLAIN);
    return STATUS_SUCCESS;
  }
  HttpAnswer::runAndWrite(httpServer, responseWriter, Kind::PLAIN, objectCommand("delete", httpServer, url));
  return STATUS_SUCCESS;
}

Status HttpPatchResourceRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                      Writer* responseWriter, const String&, const String& url,
                                                      const HttpRequestParts::Params&, const String& requestContent,
                                                      const String& path) {
  String format;
  String data;
  HttpRequestParserHelper::getContentAsSerializedData(requestContent, format, data);
  if (!(format == "json" || format == "xml") || path.isEmpty()) {
    HttpAnswer::writeRefused(responseWriter, Kind::PLAIN);
    return STATUS_SUCCESS;
  }
  String object;
  String method;
  (void)HttpRequestParserHelper::getObjectAndElement(url, object, method, '!');
  StringStream stream(&data, 1024);
  const List<String>* arguments = InstanceLoader<List<String>>::loadFromStream(&stream, format);
  if (arguments == nullptr) {
    // A call whose argument list does not read is refused like any other request the route
    // cannot make a command of; the method exists or not, the server implements PATCH.
    (void)Log::report(STATUS_FAILURE, "arguments", __PRETTY_FUNCTION__,
                "Common/Network/Http/Server/Resources/HttpPatchResourceRequestParser", 28);
    HttpAnswer::writeRefused(responseWriter, Kind::PLAIN);
    return STATUS_SUCCESS;
  }
  List<String> command = HttpAnswer::command({"run", qualified(httpServer, object), method});
  for (const String* argument = arguments->getBegin(); argument != arguments->getEnd(); ++argument) {
    command.pushBackItem(*argument);
  }
  delete arguments;
  HttpAnswer::runAndWrite(httpServer, responseWriter, Kind::PLAIN, command);
  return STATUS_SUCCESS;
}

// ---- types and files ----

Status HttpGetTypesRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>& httpServer, TextReader*,
                                                 Writer* responseWriter, const String& requestedFormat, const String&,
                                                 const HttpRequestParts::Params&, const String&, const String& path) {
  if (path.isEmpty()) return STATUS_FAILURE;
  String typeName;
  HttpRequestParserHelper::decodeField(path, typeName);
  HttpAnswer::runAndWrite(httpServer, responseWriter, Kind::PLAIN, HttpAnswer::command({"type", typeName, requestedFormat}));
  return STATUS_SUCCESS;
}

Status HttpGetFileRequestParser::executeRequest(const Vorn::SharedPtr<HttpServer>&, TextReader*, Writer* responseWriter,
                                                const String&, const String&, const HttpRequestParts::Params&,
                                                const String&, const String&) {
  (void)responseWriter->writeText(HttpAnswer::FILE_NOT_FOUND, static_cast<int>(std::char_traits<char>::length(HttpAnswer::FILE_NOT_FOUND)));
  return STATUS_SUCCESS;
}
