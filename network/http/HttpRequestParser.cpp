#include "network/http/HttpRequestParser.h"

#include "network/http/HttpRequestHandlers.h"
#include "network/http/HttpText.h"
#include "platform/base/Log.h"

namespace {

constexpr const char* kServerLine = "Server: VornHttpServer/1.0\r\n";
constexpr const char* kContinue = "HTTP/1.1 100\r\nServer: VornHttpServer/1.0\r\nContent-Length: 0\r\n\r\n";
constexpr const char* kUpgradeRequired =
    "HTTP/1.1 426 Upgrade Required\r\nServer: VornHttpServer/1.0\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";

bool endsWord(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\0'; }

// A request's passage through the server's routing gate, for as long as it is answered.
class RoutingGate {
 public:
  explicit RoutingGate(HttpServer* server) : mServer(server->beginRouting() ? server : nullptr) {}
  ~RoutingGate() {
    if (mServer != nullptr) mServer->endRouting();
  }
  RoutingGate(const RoutingGate&) = delete;
  RoutingGate& operator=(const RoutingGate&) = delete;
  bool isOpen() const { return mServer != nullptr; }

 private:
  HttpServer* mServer;
};

const char* reasonOf(int code) {
  switch (code) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The text without the blanks and tabs around it.
String trimmed(const String& text) {
  int begin = 0;
  int end = text.getCount();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.getSubString(begin, end - begin);
}

String lowered(const String& text) {
  String lower(text);
  lower.setLowerCase();
  return lower;
}

// The comma-separated tokens of a header value, trimmed and in lower case; empty ones dropped.
List<String> tokensOf(const String& value) {
  List<String> parts;
  (void)lowered(value).splitString(',', parts);
  List<String> tokens;
  for (Integer i = 0; i < parts.getCount(); ++i) {
    const String token = trimmed(parts[i]);
    if (!token.isEmpty()) tokens.pushBackItem(token);
  }
  return tokens;
}

bool hasToken(const List<String>& tokens, const char* wanted) {
  for (Integer i = 0; i < tokens.getCount(); ++i) {
    if (tokens[i] == wanted) return true;
  }
  return false;
}

// The chunk size of a chunk line: at most 8 hexadecimal digits up to its end or its extensions
// (';'); false for anything else.
bool parseChunkSize(const String& line, long long& size) {
  const Integer semicolon = line.indexOf(';');
  const String digits = trimmed(semicolon < 0 ? line : line.getSubString(0, static_cast<int>(semicolon)));
  if (digits.isEmpty() || digits.getCount() > 8) return false;
  size = 0;
  for (int i = 0; i < digits.getCount(); ++i) {
    const int weight = String::getHexadecimalValue(digits[i]);
    if (weight < 0) return false;
    size = size * 16 + weight;
  }
  return true;
}

}  // namespace

HttpRequestParser::HttpRequestParser(const Vorn::SharedPtr<HttpServer>& server, TextReader* reader, Writer* writer,
                                     HttpProtocol::Version& version)
    : mServerReference(server),
      mHttpServer(server.get()),
      mRequestReader(reader),
      mResponseWriter(writer),
      mProtocolVersion(version),
      mConnection(nullptr),
      mLineCount(0),
      mRefusal(0),
      mChunked(false),
      mCloseAfter(false) {}

void HttpRequestParser::writeText(const String& text) { (void)mResponseWriter->writeItems(text.get(), text.getCount()); }

void HttpRequestParser::refuse(int code) {
  if (mRefusal != 0) return;
  mRefusal = code;
  writeText(String::format("HTTP/1.1 %0 %1\r\n%2Content-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                           code, reasonOf(code), kServerLine));
}

bool HttpRequestParser::nextLineCharacter(char& c) {
  if (mRefusal != 0) {
    c = '\0';
    return false;
  }
  if (++mLineCount > MAX_LINE) {
    refuse(414);
    c = '\0';
    return false;
  }
  return mRequestReader->readItem(c) == STATUS_SUCCESS;
}

bool HttpRequestParser::readBoundedLine(String& line) {
  line.clear();
  char c = '\0';
  bool any = false;
  while (mRequestReader->readItem(c) == STATUS_SUCCESS) {
    any = true;
    if (c == '\n') break;
    if (line.getCount() >= MAX_LINE) {
      refuse(431);
      return false;
    }
    line.append(c);
  }
  if (line.endsWith('\r')) line.popBackItem();
  return any;
}

void HttpRequestParser::splitPath(const String& url, String& type, String& rest) {
  if (url == "/") {
    type = "files";
    rest = "default.htm";
    return;
  }
  const Integer slash = url.indexOf('/', 1);
  if (slash < 0 || slash == 1) {
    rest = url.getSubString(1);
    if (rest == "resources" || rest == "protocol") {
      type = rest;
      rest.clear();
    } else {
      type = "files";
    }
    return;
  }
  type = url.getSubString(1, slash - 1);
  rest = url.getSubString(slash + 1);
}

Status HttpRequestParser::analyseRequest(String& method, String& type, String& url, Params& params, String& rest) {
  mLineCount = 0;
  char c = '\0';
  method.clear();
  while (nextLineCharacter(c) && !endsWord(c)) method.append(c);
  if (mRefusal != 0 || method.isEmpty()) return STATUS_FAILURE;

  url.clear();
  while (nextLineCharacter(c) && c != '?' && c != ' ' && c != '\0') url.append(c);
  if (c == '?') (void)decodeUrlParams(params);
  if (mRefusal != 0 || url.isEmpty()) return STATUS_FAILURE;

  String protocolWord;
  while (nextLineCharacter(c) && !endsWord(c)) protocolWord.append(c);
  if (mRefusal != 0 || protocolWord.isEmpty()) return STATUS_FAILURE;
  // An HTTP/1.0 client closes after the answer unless it asks to keep the connection.
  mCloseAfter = protocolWord == "HTTP/1.0";
  // The rest of the line, dropped.
  while (c != '\n' && nextLineCharacter(c)) {
  }
  if (mRefusal != 0) return STATUS_FAILURE;
  splitPath(url, type, rest);
  return STATUS_SUCCESS;
}

Status HttpRequestParser::decodeUrlParams(Params& params) {
  for (;;) {
    String name;
    char c = '\0';
    bool equals = false;
    while (nextLineCharacter(c) && !endsWord(c)) {
      if (c == '=') {
        equals = true;
        break;
      }
      name.append(c);
    }
    if (!equals) return STATUS_SUCCESS;  // the query ended; a name without '=' is dropped
    String value;
    while (nextLineCharacter(c) && c != '&') {
      if (endsWord(c)) {
        giveBack(c);  // ends the whole query at the next name
        break;
      }
      if (c == '+') {
        value.append(' ');
      } else if (c == '%') {
        readEscape(value);
      } else {
        value.append(c);
      }
    }
    if (!name.isEmpty()) params[name] = value;
  }
}

void HttpRequestParser::giveBack(char c) {
  mRequestReader->push(c);
  --mLineCount;
}

void HttpRequestParser::readEscape(String& value) {
  char digits[2] = {'\0', '\0'};
  int weight[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    if (!nextLineCharacter(digits[i])) {
      value.append('%').append(digits, i);
      return;
    }
    weight[i] = String::getHexadecimalValue(digits[i]);
    if (weight[i] < 0) {
      // Not two hexadecimal digits: the '%' and what came before stay, this one is read anew.
      value.append('%').append(digits, i);
      giveBack(digits[i]);
      return;
    }
  }
  value.append(static_cast<char>(weight[0] * 16 + weight[1]));
}

Status HttpRequestParser::readUrl(String& url, Params& params) {
  mLineCount = 0;
  url.clear();
  char c = '\0';
  while (nextLineCharacter(c) && c != '?' && c != ' ' && c != '\0') url.append(c);
  if (c == '?') return decodeUrlParams(params);
  return STATUS_SUCCESS;
}

Status HttpRequestParser::readHeader(int& contentLength, String& format, String& protocol, bool& tryConnecting) {
  contentLength = 0;
  bool lengthSeen = false;
  bool encodingSeen = false;
  String line;
  for (int lines = 0;; ++lines) {
    if (!readBoundedLine(line)) {
      // The data ended before the empty line: the rest of the head may still be on its way.
      refuse(cutShort());
      return STATUS_SUCCESS;
    }
    if (line.isEmpty()) break;
    if (lines >= MAX_HEADER_LINES) {
      refuse(431);
      return STATUS_SUCCESS;
    }
    // Field names are case-insensitive and end at their colon, without blanks before it.
    const Integer colon = line.indexOf(':');
    if (colon <= 0) {
      refuse(400);
      return STATUS_SUCCESS;
    }
    const String name = lowered(line.getSubString(0, static_cast<int>(colon)));
    if (name.contains(' ') || name.contains('\t')) {
      refuse(400);
      return STATUS_SUCCESS;
    }
    const String value = trimmed(line.getSubString(static_cast<int>(colon) + 1));
    if (name == "content-length") {
      long long length = 0;
      if (!HttpText::parseDecimal(value, length) || (lengthSeen && length != contentLength)) {
        refuse(400);
        return STATUS_SUCCESS;
      }
      if (length > MAX_BODY) {
        refuse(413);
        return STATUS_SUCCESS;
      }
      contentLength = static_cast<int>(length);
      lengthSeen = true;
    } else if (name == "transfer-encoding") {
      // Only chunked is decoded; a coding the server cannot undo is never run as an empty body.
      const List<String> codings = tokensOf(value);
      if (encodingSeen || codings.getCount() != 1 || !(codings[0] == "chunked")) {
        refuse(501);
        return STATUS_SUCCESS;
      }
      encodingSeen = true;
      mChunked = true;
    } else if (name == "connection") {
      const List<String> options = tokensOf(value);
      if (hasToken(options, "close")) {
        mCloseAfter = true;
      } else if (hasToken(options, "keep-alive")) {
        mCloseAfter = false;
      }
    } else if (name == "requested-format") {
      format = value;
    } else if (name == "corvane-protocol") {
      protocol = value;
    } else if (name == "corvane-tryconnecting") {
      tryConnecting = true;
    } else if (name == "expect" && hasToken(tokensOf(value), "100-continue")) {
      writeText(String(kContinue));
      (void)mResponseWriter->flushBuffer();
    }
  }
  // Both framings at once would let two readers of the request find different ends.
  if (lengthSeen && encodingSeen) refuse(400);
  return STATUS_SUCCESS;
}

bool HttpRequestParser::readChunkedBody(String& body) {
  body.clear();
  String line;
  for (;;) {
    long long size = 0;
    if (!readBoundedLine(line)) {
      refuse(cutShort());
      return false;
    }
    if (!parseChunkSize(line, size)) {
      refuse(400);
      return false;
    }
    if (static_cast<long long>(body.getCount()) + size > MAX_BODY) {
      refuse(413);
      return false;
    }
    if (size == 0) break;
    String chunk;
    char end[2] = {'\0', '\0'};
    if (mRequestReader->readItem(chunk, static_cast<int>(size)) != STATUS_SUCCESS ||
        mRequestReader->readItem(end[0]) != STATUS_SUCCESS || mRequestReader->readItem(end[1]) != STATUS_SUCCESS) {
      refuse(cutShort());
      return false;
    }
    if (end[0] != '\r' || end[1] != '\n') {
      refuse(400);
      return false;
    }
    body.append(chunk);
  }
  // The trailer fields, read and dropped, up to the empty line.
  for (int lines = 0;; ++lines) {
    if (!readBoundedLine(line)) {
      refuse(cutShort());
      return false;
    }
    if (line.isEmpty()) return true;
    if (lines >= MAX_HEADER_LINES) {
      refuse(431);
      return false;
    }
  }
}

int HttpRequestParser::cutShort() const {
  // A request that its whole-request deadline cut is a time-out; any other a broken request.
  if (mConnection != nullptr && mConnection->getNetworkStream().isDeadlinePassed()) return 408;
  return 400;
}

bool HttpRequestParser::determineProtocol(const String& protocol) {
  if (mProtocolVersion != HttpProtocol::UNKNOWN) return true;
  if (protocol.isEmpty()) {
    mProtocolVersion = HttpProtocol::V1;
    return true;
  }
  long long version = 0;
  const bool number = HttpText::parseDecimal(protocol, version);
  if (!number || version < mHttpServer->getMinimumProtocolVersion() ||
      version > mHttpServer->getMaximumProtocolVersion()) {
    writeText(String(kUpgradeRequired));
    return false;
  }
  mProtocolVersion = static_cast<HttpProtocol::Version>(version);
  return true;
}

void HttpRequestParser::sendProtocolInfo() {
  const String body = String::format("Supported protocol versions\nminimum:%0\nmaximum:%1",
                                     mHttpServer->getMinimumProtocolVersion(), mHttpServer->getMaximumProtocolVersion());
  writeText(String::format("HTTP/1.1 200 OK\r\n%0Content-Type: text/html\r\nContent-Length: %1\r\n\r\n%2\r\n", kServerLine,
                           body.getCount(), body));
}

Status HttpRequestParser::doRequest() {
  if (mHttpServer == nullptr) return STATUS_FAILURE;
  HttpRequestParts request;
  if (analyseRequest(request.method, request.type, request.url, request.params, request.rest) != STATUS_SUCCESS) {
    if (mRefusal == 0 && cutShort() == 408) refuse(408);
    return mRefusal != 0 ? STATUS_SUCCESS : STATUS_FAILURE;
  }
  int contentLength = 0;
  request.format = "html";
  String protocol;
  bool tryConnecting = false;
  (void)readHeader(contentLength, request.format, protocol, tryConnecting);
  if (mRefusal != 0) return STATUS_SUCCESS;
  if (mChunked) {
    // A push stream is the connection itself after the head: it has no body to decode.
    if (request.type == "push") {
      refuse(501);
      return STATUS_SUCCESS;
    }
    if (!readChunkedBody(request.body)) return STATUS_SUCCESS;
  } else if (contentLength > 0 && mRequestReader->readItem(request.body, contentLength) != STATUS_SUCCESS) {
    // The peer stopped short of the length it announced: a cut value is never taken for the whole.
    refuse(cutShort());
    return STATUS_SUCCESS;
  }
  // The request is read: what the route does next (a push stream, a long command) is not bound
  // by the time the request had to arrive in.
  if (mConnection != nullptr) mConnection->requestRead();
  // The server may have stopped while the request came in: what it would route into is the
  // owner's, who frees it once the shutdown returns.
  const RoutingGate gate(mHttpServer);
  if (!gate.isOpen()) {
    refuse(503);
    return STATUS_SUCCESS;
  }

  if (request.method == "GET" && request.type == "protocol") {
    sendProtocolInfo();
    return STATUS_SUCCESS;
  }
  if (!determineProtocol(protocol)) return STATUS_SUCCESS;
  if (request.method == "GET" && tryConnecting) {
    sendProtocolInfo();
    return STATUS_SUCCESS;
  }
  const auto format = request.params.findItem(String("format"));
  if (format != request.params.getEnd()) request.format = format->value;
  if (mProtocolVersion < HttpProtocol::V2 && request.format == "json") request.format = "json_noversion";
  return executeParser(request);
}

namespace {

// What a route hands its handler besides the rest of the path.
struct RouteCall {
  const Vorn::SharedPtr<HttpServer>& server;
  TextReader* reader;
  Writer* writer;
  const HttpRequestParts& request;
};

using RouteHandler = Status (*)(const RouteCall& call, const String& rest);

template <class Handler>
Status handleWith(const RouteCall& call, const String& rest) {
  const HttpRequestParts& request = call.request;
  return Handler().executeRequest(call.server, call.reader, call.writer, request.format, request.url, request.params,
                                  request.body, rest);
}

// A request takes the first route of its type and method; a route with a word ("commands") also
// needs that word to begin the rest, and its handler gets what follows the word.
struct Route {
  const char* type;
  const char* method;
  const char* word;
  bool streams;  // the connection streams from here on: a server shutdown closes it at once
  RouteHandler handler;
};

constexpr Route kRoutes[] = {
    {"resources", "GET", nullptr, false, handleWith<HttpGetResourceRequestParser>},
    {"resources", "POST", nullptr, false, handleWith<HttpPostResourceRequestParser>},
    {"resources", "PUT", nullptr, false, handleWith<HttpPutResourceRequestParser>},
    {"resources", "DELETE", nullptr, false, handleWith<HttpDeleteResourceRequestParser>},
    {"resources", "PATCH", nullptr, false, handleWith<HttpPatchResourceRequestParser>},
    {"types", "GET", nullptr, false, handleWith<HttpGetTypesRequestParser>},
    {"files", "GET", nullptr, false, handleWith<HttpGetFileRequestParser>},
    {"push", "PUT", nullptr, true, handleWith<HttpPutPushRequestParser>},
    {"commands", "GET", "newinstance", false, handleWith<HttpGetNewInstanceRequestParser>},
    {"commands", "GET", "linkcandidates", false, handleWith<HttpGetLinkCandidatesRequestParser>},
    {"commands", "GET", "saveall", false, handleWith<HttpGetSaveAllRequestParser>},
    {"commands", "POST", "edit", false, handleWith<HttpPostEditRequestParser>},
};

}  // namespace

Status HttpRequestParser::executeParser(const HttpRequestParts& request) {
  void* context = nullptr;
  if (const HttpServer::RouteSeam seam = mHttpServer->getRouteSeam(context)) {
    const Status routed = seam(context, request, mResponseWriter);
    if (routed != HttpServer::NOT_ROUTED) return routed;
  }
  const RouteCall call{mServerReference, mRequestReader, mResponseWriter, request};
  String word, args;  // the command word and what follows it, split once a route asks
  bool split = false;
  for (const Route& route : kRoutes) {
    if (!(request.type == route.type) || !(request.method == route.method)) continue;
    if (route.word != nullptr) {
      if (!split) {
        const Integer slash = request.rest.indexOf('/', 1);
        word = slash < 0 ? request.rest : request.rest.getSubString(0, slash);
        if (slash >= 0) args = request.rest.getSubString(slash + 1);
        split = true;
      }
      if (!(word == route.word)) continue;
    }
    if (route.streams && mConnection != nullptr) mConnection->setStreaming(true);
    return route.handler(call, route.word != nullptr ? args : request.rest);
  }
  return STATUS_FAILURE;
}

void HttpRequestParserHelper::decodeField(const String& text, String& decoded) {
  decoded.clear();
  for (int i = 0; i < text.getCount(); ++i) {
    if (text[i] == '%' && i + 2 < text.getCount() && String::getHexadecimalValue(text[i + 1]) >= 0 &&
        String::getHexadecimalValue(text[i + 2]) >= 0) {
      decoded.append(static_cast<char>(String::getHexadecimalValue(text[i + 1]) * 16 +
                                       String::getHexadecimalValue(text[i + 2])));
      i += 2;
    } else {
      decoded.append(text[i]);
    }
  }
}

Status HttpRequestParserHelper::getObjectAndElement(const String& path, String& object, String& element, char separator) {
  object.clear();
  element.clear();
  if (path.isEmpty()) return STATUS_SUCCESS;
  const Integer at = path.indexOf(separator);
  String rawObject = at < 0 ? path : path.getSubString(0, at);
  String rawElement = at < 0 ? String() : path.getSubString(at + 1);
  while (rawObject.endsWith('/')) rawObject.popBackItem();
  while (rawElement.endsWith('/')) rawElement.popBackItem();
  decodeField(rawObject, object);
  decodeField(rawElement, element);
  return STATUS_SUCCESS;
}

Status HttpRequestParserHelper::getObjectRequested(const String& path, String& object, String& element) {
  return getObjectAndElement(path, object, element, '&');
}

void HttpRequestParserHelper::getContentAsSerializedData(const String& content, String& format, String& data) {
  format.clear();
  const int end = content.getCount() < 16 ? content.getCount() : 16;
  for (int i = 0; i < end; ++i) {
    if (content[i] == ':') {
      format = content.getSubString(0, i);
      data = content.getSubString(i + 1);
      return;
    }
  }
}

Status HttpRequestParserHelper::readWord(TextReader* reader, String& result) {
  char c = '\0';
  while (reader->readItem(c) == STATUS_SUCCESS && !endsWord(c)) result.append(c);
  return STATUS_SUCCESS;
}
