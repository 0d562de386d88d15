// The answers that the route handlers write, and the run of their commands: a status line from the command's status, the header
// of the route's kind, and the body; and the fixed answers of the push and file routes.
#pragma once

#include <initializer_list>

#include "framework/system/SharedPtr.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

class HttpServer;

namespace HttpAnswer {

enum class Kind {
  PLAIN,     // resources POST, PUT, DELETE, PATCH; types
  NO_CACHE,  // resources GET; saveall, linkcandidates, edit
  CACHED,    // newinstance: kept by the browser for a day
};

// "200 OK" for a status of 0, "404 Not Found" for any other, then the header of the kind with
// the body's length in bytes, then the body.
void write(Writer* writer, Kind kind, Status status, const String& body);
// The words of a command.
List<String> command(std::initializer_list<String> words);
// The command run on the server's deferred-delegates thread while the caller waits: its status,
// its text appended to answer.
Status run(const Vorn::SharedPtr<HttpServer>& server, const List<String>& command, String& answer);
// run, then its status and answer text written as above.
void runAndWrite(const Vorn::SharedPtr<HttpServer>& server, Writer* writer, Kind kind, const List<String>& command);
// 404 with an empty body: a request that no command can be made of.
inline void writeRefused(Writer* writer, Kind kind) { write(writer, kind, STATUS_FAILURE, String()); }

extern const char* const PUSH_ACCEPTED;
extern const char* const FILE_NOT_FOUND;

}  // namespace HttpAnswer
