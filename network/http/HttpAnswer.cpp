/*
 * Turns the outcome of a command into a complete HTTP answer. On the full path, runAndWrite has
 * the command run through the server's delegates, then passes its status and text to write, which
 * fills a header template and sends header and body. No state is kept between calls.
 */
#include "network/http/HttpAnswer.h"

#include "framework/processing/DeferredDelegates.h"
#include "network/http/HttpServer.h"

namespace {

const char* headerOf(HttpAnswer::Kind kind) {
  switch (kind) {
    case HttpAnswer::Kind::NO_CACHE:
      return "HTTP/1.1 %0\r\nServer: VornHttpServer/1.0\r\nContent-Length: %1\r\nCache-Control:no-cache\r\n\r\n";
    case HttpAnswer::Kind::CACHED:
      return "HTTP/1.1 %0\r\nServer: VornHttpServer/1.0\r\nContent-Length: %1\r\nCache-Control:max-age=86400\r\n\r\n";
    case HttpAnswer::Kind::PLAIN:
      break;
  }
  // PLAIN leaves the switch to arrive here, so every path returns a template.
  return "HTTP/1.1 %0\r\nServer: VornHttpServer/1.0\r\nContent-Length: %1\r\n\r\n";
}

}  // namespace

const char* const HttpAnswer::PUSH_ACCEPTED = "HTTP/1.1 200 OK\r\nServer: VornHttpServer/1.0\r\nContent-Length: 0\r\n\r\n";
const char* const HttpAnswer::FILE_NOT_FOUND =
    "HTTP/1.1 404 Not Found\r\nServer: VornHttpServer/1.0\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";

// The body is sent whatever the status: a failed command with 12 bytes of text gives 404 with
// Content-Length 12 and that text.
void HttpAnswer::write(Writer* writer, Kind kind, Status status, const String& body) {
  const String header =
      String::format(headerOf(kind), status == STATUS_SUCCESS ? "200 OK" : "404 Not Found", body.getCount());
  (void)writer->writeText(header);
  (void)writer->writeText(body);
}

List<String> HttpAnswer::command(std::initializer_list<String> words) {
  List<String> list;
  for (const String& word : words) list.pushBackItem(word);
  return list;
}

Status HttpAnswer::run(const Vorn::SharedPtr<HttpServer>& server, const List<String>& command, String& answer) {
  return DeferredCommands::run(server->getDelegates(), command, answer);
}

void HttpAnswer::runAndWrite(const Vorn::SharedPtr<HttpServer>& server, Writer* writer, Kind kind,
                             const List<String>& command) {
  String answer;
  const Status status = run(server, command, answer);
  write(writer, kind, status, answer);
}
