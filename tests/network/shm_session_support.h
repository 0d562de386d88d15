// Helpers of the shared-memory session tests: commands registered for the tests, request bytes
// written as a client writes them, and the raw client process (shm_raw_client.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Command.h"
#include "tests/network/shm_server_fixture.h"
#include "tests/support/test_support.h"

namespace VornTest {

// FNV-1a of the text, as the raw client prints it.
inline std::string replyHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

// One request: flags, count, then each string as a u16 length and its bytes.
inline std::string request(uint8_t flags, const std::vector<std::string>& strings) {
  std::string bytes;
  bytes += static_cast<char>(flags);
  bytes += static_cast<char>(static_cast<uint8_t>(strings.size()));
  for (const std::string& s : strings) {
    const uint16_t length = static_cast<uint16_t>(s.size());
    bytes.append(reinterpret_cast<const char*>(&length), 2);
    bytes += s;
  }
  return bytes;
}

inline std::string word32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// A push frame: id, count, then the values' bytes.
inline std::string pushFrame(uint32_t id, uint32_t count, const std::string& values = {}) {
  return word32(id) + word32(count) + values;
}

inline std::string i32Values(const std::vector<int32_t>& values) {
  std::string bytes;
  for (int32_t v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
  return bytes;
}

// The commands the tests run over sessions, registered while the object lives.
//   echo W...      answers the words after the name joined by '|'
//   describe W...  answers "<count>:<length>,<length>,...:<sum of all bytes>" of every word
//   fail           answers "failed" with -1
//   silent         answers nothing with 0
//   record W       appends W to the record, answers "ok"
class TestCommands {
 public:
  TestCommands() {
    EXPECT_EQ(mEcho.set(String("echo"), this, &TestCommands::echo), STATUS_SUCCESS);
    EXPECT_EQ(mDescribe.set(String("describe"), this, &TestCommands::describe), STATUS_SUCCESS);
    EXPECT_EQ(mFail.set(String("fail"), this, &TestCommands::fail), STATUS_SUCCESS);
    EXPECT_EQ(mSilent.set(String("silent"), this, &TestCommands::silent), STATUS_SUCCESS);
    EXPECT_EQ(mRecord.set(String("record"), this, &TestCommands::record), STATUS_SUCCESS);
  }

  std::vector<std::string> recorded() const {
    std::lock_guard<std::mutex> hold(mMutex);
    return mRecorded;
  }

 private:
  Status echo(const List<String>& words, String& answer) {
    for (Integer i = 1; i < words.getCount(); ++i) {
      if (i > 1) answer.append('|');
      answer.append(words[i]);
    }
    return STATUS_SUCCESS;
  }
  Status describe(const List<String>& words, String& answer) {
    std::string text = std::to_string(words.getCount()) + ":";
    uint64_t sum = 0;
    for (Integer i = 0; i < words.getCount(); ++i) {
      if (i > 0) text += ",";
      text += std::to_string(words[i].getCount());
      for (Integer j = 0; j < words[i].getCount(); ++j) sum += static_cast<unsigned char>(words[i][j]);
    }
    text += ":" + std::to_string(sum);
    answer.append(text.c_str());
    return STATUS_SUCCESS;
  }
  Status fail(const List<String>&, String& answer) {
    answer.append("failed");
    return STATUS_FAILURE;
  }
  Status silent(const List<String>&, String&) { return STATUS_SUCCESS; }
  Status record(const List<String>& words, String& answer) {
    std::lock_guard<std::mutex> hold(mMutex);
    mRecorded.push_back(words.getCount() > 1 ? words[1].get() : "");
    answer.append("ok");
    return STATUS_SUCCESS;
  }

  Command mEcho, mDescribe, mFail, mSilent, mRecord;
  mutable std::mutex mMutex;
  std::vector<std::string> mRecorded;
};

// The raw client on a session, with its steps.
inline ChildProcess* startRawClient(const SessionIds& session, const std::vector<std::string>& steps) {
  std::vector<std::string> argv{VORN_SHM_RAW_CLIENT, session.tx.uuid.get(), session.rx.uuid.get()};
  argv.insert(argv.end(), steps.begin(), steps.end());
  return new ChildProcess(argv);
}

// Writes bytes into a file of the directory and answers the step that sends it.
inline std::string sendStep(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return "send:" + path;
}

}  // namespace VornTest
