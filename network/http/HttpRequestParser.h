// HttpRequestParser: reads one HTTP/1.1 request from a server connection (request line, query,
// headers, body), answers the interim "100", settles the connection's API version, answers the
// version query and the connection probe itself, picks the answer format and hands everything
// else to the route table (executeParser).
//
// The reading is strict and small: header names are case-insensitive and end at their colon
// (RFC 9110), their values are read without the blanks around them, requests need no Host
// header, and the body is exactly Content-Length bytes (what follows belongs to the next
// request) or, with "Transfer-Encoding: chunked", its chunks decoded (extensions and trailer
// fields dropped). "Connection: close", and HTTP/1.0 without "Connection: keep-alive", close the
// connection after the answer.
//
// Limits, each answered with a fixed text and "Connection: close", after which the connection
// closes (mustClose()): a request line over MAX_LINE bytes 414; a header line over MAX_LINE bytes
// or more than MAX_HEADER_LINES header lines 431; a header line without a name and its colon, a
// Content-Length that is negative or not decimal, two that differ, or one beside a
// Transfer-Encoding 400; a body over MAX_BODY bytes 413; a Transfer-Encoding other than chunked
// alone, or chunked on a push stream, 501; a head that ends before its empty line, or a body
// before all its bytes came, 400, or 408 when the whole-request deadline of the connection's
// stream cut it (the request is not routed); a request read whole after the server began to shut
// down, 503 (nothing is routed: see HttpServer.h).
#pragma once

#include "framework/system/SharedPtr.h"
#include "network/http/HttpProtocol.h"
#include "network/http/HttpServer.h"

class HttpConnection;

class HttpRequestParser {
 public:
  typedef HttpRequestParts::Params Params;

  static constexpr int MAX_LINE = 8192;
  static constexpr int MAX_HEADER_LINES = 100;
  static constexpr int MAX_BODY = 16 * 1024 * 1024;

  // The caller's reference keeps the server for the parser's life (a parser lives for one
  // request): taking one more per request would make every connection meet on the server's count.
  HttpRequestParser(const Vorn::SharedPtr<HttpServer>& server, TextReader* reader, Writer* writer,
                    HttpProtocol::Version& version);

  // Reads and answers one request: 0 when an answer was written, -1 when the request was not
  // routed (the connection answers 501).
  Status doRequest();
  // A limit was passed (its answer is written), or the client asked for the close.
  bool mustClose() const { return mRefusal != 0 || mCloseAfter; }
  // The connection the request came on (push streams mark it), or none.
  void setConnection(HttpConnection* connection) { mConnection = connection; }
  HttpConnection* getConnection() const { return mConnection; }

  // The request line: -1 without method, url or protocol word.
  Status analyseRequest(String& method, String& type, String& url, Params& params, String& rest);
  // The query after '?', up to the blank (or line end) that ends it. Always 0.
  Status decodeUrlParams(Params& params);
  // A path and its query, up to a blank. 0.
  Status readUrl(String& url, Params& params);
  // The header lines up to the empty line. 0 (a passed limit shows in mustClose()).
  Status readHeader(int& contentLength, String& format, String& protocol, bool& tryConnecting);
  // The chunks of a chunked body, decoded, and its trailer; false (refused) when broken or cut.
  bool readChunkedBody(String& body);
  // Whether the request may be served at the connection's version; writes 426 when not.
  bool determineProtocol(const String& protocol);
  // The answer with the server's version range.
  void sendProtocolInfo();
  // The route table: the handler of the request's type and method (for "commands", of the
  // command word that begins the rest); -1, answered 501, when none takes it.
  Status executeParser(const HttpRequestParts& request);

  // The path of a url split into its type and rest (the request line's rules).
  static void splitPath(const String& url, String& type, String& rest);

 private:
  // Reads one character; false at the end of the data (the character is then 0) or when the
  // request line grew past MAX_LINE (414 noted).
  bool nextLineCharacter(char& c);
  // A line of at most MAX_LINE characters without its "\n" (and "\r"); false at the end of the
  // data, and on a longer line (431 noted; the rest of the line is not read).
  bool readBoundedLine(String& line);
  // Puts a character back for the next read.
  void giveBack(char c);
  // The two characters after a '%' of a query value: their byte, or the text as it stands.
  void readEscape(String& value);
  // Notes the limit that closes the connection and writes its answer.
  void refuse(int code);
  // The answer to a request whose bytes stopped coming: 408 past the whole-request deadline, 400.
  int cutShort() const;
  void writeText(const String& text);

  const Vorn::SharedPtr<HttpServer>& mServerReference;  // the caller's, for the handlers
  HttpServer* mHttpServer;
  TextReader* mRequestReader;
  Writer* mResponseWriter;
  HttpProtocol::Version& mProtocolVersion;
  HttpConnection* mConnection;
  int mLineCount;     // characters of the request line read so far
  int mRefusal;       // the status code of the passed limit; 0 when none
  bool mChunked;      // the body comes in chunks
  bool mCloseAfter;   // the client wants the connection closed after the answer
};

namespace HttpRequestParserHelper {

// The text with "%" and two hexadecimal digits replaced by that byte; a '%' without two
// hexadecimal digits stays as it is.
void decodeField(const String& text, String& decoded);

// A resource path cut at its first separator into the object and the element (none: the whole
// path is the object), each without trailing '/' and then decoded (decodeField), so an escaped
// separator or '/' inside a name stays in it. Always 0.
Status getObjectAndElement(const String& path, String& object, String& element, char separator);
// The same with '&'.
Status getObjectRequested(const String& path, String& object, String& element);
// A body "<format>:<data>": the first ':' among its first 16 characters ends the format word;
// without one the format is empty and data is left as it was.
void getContentAsSerializedData(const String& content, String& format, String& data);
// Characters appended to result up to a NUL, line feed, carriage return or blank, which is read
// and dropped. Always 0.
Status readWord(TextReader* reader, String& result);

}  // namespace HttpRequestParserHelper
