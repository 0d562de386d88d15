// The versions of the HTTP API that a connection settles once: version 1 answers JSON without the
// version header object, version 2 with it.
#pragma once

struct HttpProtocol {
  enum Version : int { UNKNOWN = 0, V1 = 1, V2 = 2, CURRENT_VERSION = 2 };
};
