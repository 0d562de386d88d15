/*
 * Runs a headless chromium through a chromedriver child process and exchanges WebDriver commands
 * with it as JSON over loopback HTTP. The constructor starts the driver, polls it until it reports
 * ready and opens a session, whose id is then part of the path of every browser command. All
 * requests go through call(), which unwraps the answer's "value" and leaves a failure's text in
 * mError. The public commands clear mError before calling, so an empty mError afterwards means
 * that this very command succeeded.
 */
#include "tests/network/webdriver.h"

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/base/Socket.h"
#include "tests/support/test_support.h"

namespace VornTest {

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kDriver = "/usr/bin/chromedriver";
// Applied to connecting, reading and writing separately, so it is no limit on a request as a
// whole.
constexpr int kRequestSeconds = 60;

// A loopback port that was free a moment ago.
int freePort() {
  Server probe;
  if (probe.initializeLoopback(0) != STATUS_SUCCESS) return 0;
  const int port = probe.getPort();
  // The port number is read before closing, and the probe must let go of the port before the
  // driver can listen on it.
  probe.close();
  return port;
}

}  // namespace

// Each early return leaves mSession empty, which is what isReady() tests, and the reason in
// mError.
WebDriver::WebDriver() : mProfile(new TempDir()) {
  if (access(kChromium, X_OK) != 0 || access(kDriver, X_OK) != 0) {
    mError = "chromium or chromium-driver is not installed: run scripts/setup";
    return;
  }
  mPort = freePort();
  mDriver.reset(new ChildProcess({kDriver, "--port=" + std::to_string(mPort), "--allowed-ips=127.0.0.1"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Until the driver listens, call() fails and returns null, which is no object, so the loop tries
  // again after 50 ms. The deadline is checked after an attempt, so at least one request is made.
  for (;;) {
    const nlohmann::json status = call("GET", "/status");
    if (status.is_object() && status.value("ready", false)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      mError = "chromium-driver did not get ready: " + mDriver->output();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const nlohmann::json options = {
      {"binary", kChromium},
      {"args",
       {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage",
        "--user-data-dir=" + mProfile->file("profile")}},
  };
  // Double braces make a JSON object: {{"browser", "ALL"}} becomes {"browser":"ALL"}, while
  // {"browser", "ALL"} would become an array of two strings. This logging preference lets
  // browserLog() see console entries of every level.
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"goog:chromeOptions", options}, {"goog:loggingPrefs", {{"browser", "ALL"}}}}}}}};
  const nlohmann::json session = call("POST", "/session", capabilities);
  if (session.is_object() && session.contains("sessionId")) mSession = session["sessionId"].get<std::string>();
  if (mSession.empty()) {
    mError = "no session: " + session.dump() + " " + mError;
  } else {
    // Failed polls during startup may have left their text here, though the session is now open.
    mError.clear();
  }
}

// The session is deleted while the driver can still answer; killing the driver first would leave
// nobody to close the browser. mDriver is null when the constructor found no executables.
WebDriver::~WebDriver() {
  if (!mSession.empty()) call("DELETE", "/session/" + mSession);
  if (mDriver) {
    mDriver->kill();
    mDriver->wait(std::chrono::seconds(10));
  }
}

// A null result is ambiguous, since a successful command may itself have the value null; callers
// that need to know look at mError, which success leaves untouched.
nlohmann::json WebDriver::call(const std::string& method, const std::string& path, const nlohmann::json& body) {
  httplib::Client client("127.0.0.1", mPort);
  client.set_connection_timeout(kRequestSeconds);
  client.set_read_timeout(kRequestSeconds);
  client.set_write_timeout(kRequestSeconds);
  // A POST without parameters still needs a JSON object as its body, as in click().
  const std::string text = body.is_null() ? std::string("{}") : body.dump();
  httplib::Result result = method == "GET"      ? client.Get(path.c_str())
                           : method == "DELETE" ? client.Delete(path.c_str())
                                                : client.Post(path.c_str(), text, "application/json");
  if (!result) {
    mError = method + " " + path + ": " + httplib::to_string(result.error());
    return nullptr;
  }
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
  const nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("value")) {
    mError = method + " " + path + ": " + result->body;
    return nullptr;
  }
  // Tested after parsing, so that the error details the driver puts in "value" reach mError.
  if (result->status != 200) {
    mError = method + " " + path + ": " + answer["value"].dump();
    return nullptr;
  }
  return answer["value"];
}

// Success has no useful value to return, hence the test of mError.
bool WebDriver::navigate(const std::string& url) {
  mError.clear();
  call("POST", "/session/" + mSession + "/url", {{"url", url}});
  return mError.empty();
}

// The script is run as a function body: it needs a return statement to give a value and finds the
// arguments in its "arguments" object.
nlohmann::json WebDriver::execute(const std::string& script, const nlohmann::json& arguments) {
  mError.clear();
  return call("POST", "/session/" + mSession + "/execute/sync", {{"script", script}, {"args", arguments}});
}

std::string WebDriver::findElement(const std::string& cssSelector) {
  mError.clear();
  const nlohmann::json found =
      call("POST", "/session/" + mSession + "/element", {{"using", "css selector"}, {"value", cssSelector}});
  if (!found.is_object() || found.empty()) return "";
  // The reference is an object with a single entry under a key fixed by the WebDriver standard;
  // taking the first value avoids naming that key. The string is what click() expects.
  return found.begin().value().get<std::string>();
}

bool WebDriver::click(const std::string& element) {
  mError.clear();
  call("POST", "/session/" + mSession + "/element/" + element + "/click");
  return mError.empty();
}

std::vector<std::string> WebDriver::windowHandles() {
  mError.clear();
  const nlohmann::json handles = call("GET", "/session/" + mSession + "/window/handles");
  std::vector<std::string> result;
  if (handles.is_array()) {
    for (const auto& handle : handles) result.push_back(handle.get<std::string>());
  }
  return result;
}

std::string WebDriver::currentWindow() {
  mError.clear();
  const nlohmann::json handle = call("GET", "/session/" + mSession + "/window");
  return handle.is_string() ? handle.get<std::string>() : "";
}

bool WebDriver::switchToWindow(const std::string& handle) {
  mError.clear();
  call("POST", "/session/" + mSession + "/window", {{"handle", handle}});
  return mError.empty();
}

// An empty result means either no entries or a failure; lastError() tells them apart.
std::vector<nlohmann::json> WebDriver::browserLog() {
  mError.clear();
  const nlohmann::json entries = call("POST", "/session/" + mSession + "/se/log", {{"type", "browser"}});
  std::vector<nlohmann::json> result;
  if (entries.is_array()) {
    for (const auto& entry : entries) result.push_back(entry);
  }
  return result;
}

}  // namespace VornTest
