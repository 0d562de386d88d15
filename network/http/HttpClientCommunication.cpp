#include "network/http/HttpClientCommunication.h"

#include <new>

#include "network/http/HttpText.h"
#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"

namespace {

bool breaksTheRequest(const String& text) {
  for (int i = 0; i < text.getCount(); ++i) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return true;
  }
  return false;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\0'; }

}  // namespace

HttpClientCommunication::HttpClientCommunication(HttpProtocol::Version version)
    : mProtocolVersion(version),
      connected(false),
      msgWriter(&networkStream),
      msgReader(&networkStream),
      mResponseTimeOutMs(RESPONSE_TIMEOUT_MS) {}

HttpClientCommunication::~HttpClientCommunication() { close(); }

void HttpClientCommunication::close() {
  if (!connected) return;
  (void)msgWriter.flushBuffer();
  networkStream.close();
  connected = false;
}

Status HttpClientCommunication::connect(const String& host, int port, int connectTimeOutMs) {
  if (connected) return STATUS_FAILURE;
  if (networkStream.socket.open(host, port, connectTimeOutMs) != STATUS_SUCCESS) return STATUS_FAILURE;
  // A fresh writer and reader: nothing of an earlier connection is kept (a failed write there
  // would stay sticky).
  msgWriter.~Writer();
  new (&msgWriter) Writer(&networkStream);
  msgReader = TextReader(&networkStream);
  connected = true;
  return STATUS_SUCCESS;
}

Status HttpClientCommunication::disconnect() {
  close();
  return STATUS_SUCCESS;
}

Status HttpClientCommunication::sendCommand(const String& method, const String& url, int contentLength,
                                            const Headers& headers) {
  if (!connected) return STATUS_FAILURE;
  if (breaksTheRequest(method) || breaksTheRequest(url)) return STATUS_FAILURE;
  for (Integer i = 0; i < headers.getCount(); ++i) {
    const auto* header = headers.getIterator(i);
    if (breaksTheRequest(header->index) || breaksTheRequest(header->value)) return STATUS_FAILURE;
  }
  String target;
  target.reserve(url.getCount());
  for (int i = 0; i < url.getCount(); ++i) {
    if (url[i] == ' ') {
      target.append("%20");
    } else {
      target.append(url[i]);
    }
  }
  String head = String::format("%0 %1 HTTP/1.1\r\n", method, target);
  if (contentLength != 0) head.append(String::format("Content-Length: %0\r\n", contentLength));
  head.append("Requested-Format: json\r\n");
  if (mProtocolVersion != HttpProtocol::UNKNOWN) {
    head.append(String::format("Corvane-Protocol: %0\r\n", static_cast<int>(mProtocolVersion)));
  }
  for (Integer i = 0; i < headers.getCount(); ++i) {
    const auto* header = headers.getIterator(i);
    head.append(String::format("%0: %1\r\n", header->index, header->value));
  }
  head.append("\r\n");
  (void)msgWriter.writeItems(head.get(), head.getCount());
  (void)msgWriter.flushBuffer();
  return msgWriter.getStatus();
}

Status HttpClientCommunication::readWord(TextReader& reader, String& word) {
  if (!connected) return STATUS_FAILURE;
  char c = '\0';
  do {
    if (reader.readItem(c) != STATUS_SUCCESS) return STATUS_FAILURE;
  } while (c == '\n' || c == '\r' || c == ' ');
  if (c == '\0') return STATUS_FAILURE;
  while (!isLineEnd(c)) {
    word.append(c);
    if (reader.readItem(c) != STATUS_SUCCESS) break;
  }
  return STATUS_SUCCESS;
}

namespace {

// The answer's head as the server sends it: at most MAX_HEAD bytes, all of them within the
// response time-out (a pause that ends before it is waited out, not taken for the head's end).
class HeadReader {
 public:
  // A negative time-out waits without limit; 0 takes only what has arrived.
  HeadReader(HttpClientCommunication& comm, int timeOutMs)
      : mComm(comm),
        mLimited(timeOutMs >= 0),
        mDeadline(MonotonicDeadline::nowNs() + static_cast<long long>(timeOutMs < 0 ? 0 : timeOutMs) * 1000000LL),
        mLeft(HttpClientCommunication::MAX_HEAD) {}

  bool next(char& c) {
    if (mLeft <= 0) {
      mOverrun = true;
      return false;
    }
    if (!mComm.msgReader.hasBuffered()) {
      int waitMs = -1;
      if (mLimited) {
        const long long left = mDeadline - MonotonicDeadline::nowNs();
        if (left <= 0) return false;
        waitMs = static_cast<int>(left / 1000000LL) + 1;
      }
      bool available = false;
      mComm.waitData(waitMs, available);
      if (!available) return false;
    }
    if (mComm.msgReader.readItem(c) != STATUS_SUCCESS) return false;
    --mLeft;
    return true;
  }

  // As HttpClientCommunication::readWord.
  bool word(String& text) {
    char c = '\0';
    do {
      if (!next(c)) return false;
    } while (c == '\n' || c == '\r' || c == ' ');
    if (c == '\0') return false;
    while (!isLineEnd(c)) {
      text.append(c);
      if (!next(c)) break;
    }
    return true;
  }

  // A line without its "\n" (and "\r"); false when the head ended or stopped first.
  bool line(String& text) {
    text.clear();
    char c = '\0';
    for (;;) {
      if (!next(c)) return false;
      if (c == '\n') break;
      text.append(c);
    }
    if (text.endsWith('\r')) text.popBackItem();
    return true;
  }

  bool overrun() const { return mOverrun; }

 private:
  HttpClientCommunication& mComm;
  bool mLimited;
  long long mDeadline;
  int mLeft;
  bool mOverrun = false;
};

}  // namespace

Status HttpClientCommunication::failAnswer(const char* why) {
  Log::dev(why);
  close();
  return STATUS_FAILURE;
}

Status HttpClientCommunication::getResponse(int& resultCode, int& contentSize) {
  if (!connected) {
    Log::dev("getResponse: !connected");
    return STATUS_FAILURE;
  }
  (void)msgWriter.flushBuffer();
  resultCode = -1;
  // Blank lines left before the status line (the version range leaves CR LF after its body) do
  // not count as the answer: without this, the wait below would be skipped for them.
  char c = '\0';
  while (msgReader.hasBuffered() && msgReader.readItem(c) == STATUS_SUCCESS) {
    if (c != '\r' && c != '\n' && c != ' ') {
      msgReader.push(c);
      break;
    }
  }
  const int timeOutMs = mResponseTimeOutMs.load(std::memory_order_relaxed);
  bool available = false;
  if (!msgReader.hasBuffered()) waitData(timeOutMs, available);
  // From here on a failure closes the connection: a late or broken answer cannot be told from
  // the next one.
  if (!available && !msgReader.hasBuffered()) return failAnswer("getResponse: no data available");
  HeadReader head(*this, timeOutMs);
  String sign;
  if (!head.word(sign)) return failAnswer("getResponse: readWord failed");
  if (sign.isEmpty()) return failAnswer("getResponse: httpSign is empty");
  String code;
  if (!head.word(code)) return failAnswer("getResponse: readWord failed (2)");
  if (code.isEmpty()) return failAnswer("getResponse: codeStr is empty");
  long long value = 0;
  resultCode = HttpText::parseDecimal(code, value) ? static_cast<int>(value) : -1;
  String reason;
  (void)head.line(reason);
  if (reason.isEmpty()) return failAnswer("getResponse: resultStr is empty");
  contentSize = 0;
  String line;
  for (;;) {
    if (!head.line(line)) {
      return failAnswer(head.overrun() ? "getResponse: head too long" : "getResponse: head ended before its empty line");
    }
    if (line.isEmpty()) break;
    if (!line.beginsWith("Content-Length:")) continue;
    long long length = 0;
    if (!HttpText::parseDecimal(line.getSubString(15), length) || length > MAX_CONTENT) {
      return failAnswer("getResponse: bad Content-Length");
    }
    contentSize = static_cast<int>(length);
  }
  return STATUS_SUCCESS;
}

Status HttpClientCommunication::getContentString(int count, String& content) {
  content.clear();
  if (count <= 0) return STATUS_SUCCESS;
  if (msgReader.readItem(content, count) != STATUS_SUCCESS || content.contains('\0')) {
    return failAnswer("getContentString: next == 0");
  }
  return STATUS_SUCCESS;
}

Status HttpClientCommunication::getContent(int& resultCode, String& content) {
  int contentSize = 0;
  if (getResponse(resultCode, contentSize) != STATUS_SUCCESS) {
    Log::dev("getContent: getResponse failed");
    return STATUS_FAILURE;
  }
  return getContentString(contentSize, content);
}
