// The handlers behind the HTTP server's route table. Each turns one parsed request into a text
// command (a List<String>), runs it on the root's deferred-delegates thread through
// DeferredCommands::run while the connection thread waits, and writes the whole answer: the
// status line "200 OK" for a command that returned 0 and "404 Not Found" otherwise, the header
// of its kind (plain, no-cache or cached) and the command's answer text as the body. A request
// the handler cannot make a command of gets 404 with an empty body, or -1, which the connection
// answers 501.
//
// The handlers are stateless: the route table calls executeRequest on a temporary instance with
// the server, the request reader, the answer writer, the answer format ("html" unless the query
// names one), the url before any '?', the decoded query, the body and the rest of the path after
// /<type>/ (for the "commands" routes, what follows /commands/<command>/).
//
// Object names sent to the commands are the server's name followed by the object part of the
// url ("127.0.0.1:2525/resources/root/a"), which the object container resolves as its own.
#pragma once

#include "framework/system/SharedPtr.h"
#include "network/http/HttpServer.h"

class PushConnectionsManager;

#define VORN_HTTP_REQUEST_PARAMETERS                                                                    \
  const Vorn::SharedPtr<HttpServer>&httpServer, TextReader *requestReader, Writer *responseWriter,       \
      const String &requestedFormat, const String &url, const HttpRequestParts::Params &urlParams,       \
      const String &requestContent, const String &path

// GET /resources[/<object>[&<field>]]: "root", or "get" of the object or field; "&name" is read
// on the connection thread, so it is answered while the deferred thread is busy. With the query
// key "edit" the answer is wrapped in the edit page.
class HttpGetResourceRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);

  // The 81 lines of the edit page's template appended to page, each followed by "\n".
  static void getEditPage(String& page);
  // Each entry of lines and "\n" appended to text, up to the entry made of the one character of
  // code 1.
  static void prepareText(const String* lines, String& text);
  // data replaced by the edit page around it: title and data shown as text (their '&', '<' and
  // '>' as entities), format the word that the save button puts before the edited text.
  static void writeAsEdit(const String& title, const String& format, String& data);
};

// POST /resources/<object>[&<field>], body "native:", "json:" or "xml:" and the data: "create".
class HttpPostResourceRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// PUT /resources/<object>[&<field>], body the value's text: "set".
class HttpPutResourceRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// DELETE /resources/<object>[&<field>]: "delete".
class HttpDeleteResourceRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// PATCH /resources/<object>!<method>, body "json:" or "xml:" and the argument list: "run".
class HttpPatchResourceRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// GET /types/<type name>: "type".
class HttpGetTypesRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// GET /commands/saveall: "saveAll".
class HttpGetSaveAllRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// POST /commands/edit/..., body "json:", "text:" or "xml:" and an object's text: "create" in the
// root, the save button of the edit page.
class HttpPostEditRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// GET /commands/linkcandidates/<type name>: the objects of the type as an HTML selector.
class HttpGetLinkCandidatesRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// GET /commands/newinstance/<type name>: the HTML form for a new list item or a new object.
class HttpGetNewInstanceRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};

// PUT /push/...: the fixed 200, then the connection carries a push stream until it closes, a
// frame is refused or the server stops. Frames are applied one burst of buffered frames at a
// time under one process-wide mutex.
class HttpPutPushRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
  // How long one wait for data lasts before the server's state is looked at again.
  static constexpr int WAIT_SLICE_MS = 1000;
};

// Any GET of type "files": the fixed 404; no file is served.
class HttpGetFileRequestParser {
 public:
  Status executeRequest(VORN_HTTP_REQUEST_PARAMETERS);
};
