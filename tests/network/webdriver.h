// A headless chromium driven through chromium-driver's WebDriver endpoint on loopback: plain
// HTTP and JSON, every request bounded in time. The driver process is ended with the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace VornTest {

class ChildProcess;
class TempDir;

class WebDriver {
 public:
  WebDriver();
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Whether the driver runs and a browser session is open; why not when it is not.
  bool isReady() const { return !mSession.empty(); }
  const std::string& whyNot() const { return mError; }

  bool navigate(const std::string& url);
  // The script's return value (its "value"); null JSON after a failure, noted in lastError().
  nlohmann::json execute(const std::string& script, const nlohmann::json& arguments = nlohmann::json::array());
  // The first element that the CSS selector finds; "" when none.
  std::string findElement(const std::string& cssSelector);
  bool click(const std::string& element);
  std::vector<std::string> windowHandles();
  std::string currentWindow();
  bool switchToWindow(const std::string& handle);
  // The browser's console entries since the last call.
  std::vector<nlohmann::json> browserLog();
  const std::string& lastError() const { return mError; }

 private:
  // One command: the answer's "value", or null JSON after a failure.
  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

  std::unique_ptr<TempDir> mProfile;
  std::unique_ptr<ChildProcess> mDriver;
  int mPort = 0;
  std::string mSession;
  std::string mError;
};

}  // namespace VornTest
