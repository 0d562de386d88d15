// Name: every form the framework uses, through one table, then equality, order and versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/Hashing.h"
#include "platform/base/Name.h"

namespace {

struct NameCase {
  const char* text;
  const char* owner;
  const char* host;
  int port;
  const char* objectPath;
  const char* objectFullPath;
  const char* baseName;
  const char* version;
  const char* shortName;
};

const NameCase kNames[] = {
    // text                        owner            host        port  objectPath   fullPath    baseName                  version short
    {"", "", "", 0, "", "", "", "", ""},
    {"a", "", "", 0, "a", "a", "a", "", "a"},
    {"a/b/c", "", "", 0, "a/b/c", "a/b/c", "a/b/c", "", "c"},
    {"a/b;3", "", "", 0, "a/b;3", "a/b;3", "a/b", "3", "b"},
    {"a/b;12", "", "", 0, "a/b;12", "a/b;12", "a/b", "12", "b"},
    {"/a/b", "", "", 0, "/a/b", "a/b", "/a/b", "", "b"},
    {"@root/x", "", "", 0, "@root/x", "@root/x", "@root/x", "", "x"},
    {"10.1.2.3:8080/root/a", "10.1.2.3:8080", "10.1.2.3", 8080, "/root/a", "root/a", "10.1.2.3:8080/root/a", "", "a"},
    {"10.1.2.3:8080/root/a;4", "10.1.2.3:8080", "10.1.2.3", 8080, "/root/a;4", "root/a;4", "10.1.2.3:8080/root/a", "4",
     "a"},
    {":8080/root/a", ":8080", "", 8080, "/root/a", "root/a", ":8080/root/a", "", "a"},
    {"localhost:80/x", "localhost:80", "localhost", 80, "/x", "x", "localhost:80/x", "", "x"},
    {"host:1/x", "host:1", "host", 1, "/x", "x", "host:1/x", "", "x"},
    {"10.0.0.1:5000", "10.0.0.1:5000", "10.0.0.1", 5000, "", "", "10.0.0.1:5000", "", ""},
    {"http://localhost:8080/root/a", "", "", 0, "http://localhost:8080/root/a", "http://localhost:8080/root/a",
     "http://localhost:8080/root/a", "", "a"},
    {"a/b:c", "", "", 0, "a/b:c", "a/b:c", "a/b:c", "", "b:c"},
    {"V1::Parameter", "", "", 0, "V1::Parameter", "V1::Parameter", "V1::Parameter", "", "V1::Parameter"},
    {"Vorn::Memento", "", "", 0, "Vorn::Memento", "Vorn::Memento", "Vorn::Memento", "", "Vorn::Memento"},
    {"ListMap<String,Link<Descriptor>>", "", "", 0, "ListMap<String,Link<Descriptor>>",
     "ListMap<String,Link<Descriptor>>", "ListMap<String,Link<Descriptor>>", "", "ListMap<String,Link<Descriptor>>"},
    {"a;x", "", "", 0, "a;x", "a;x", "a;x", "", "a;x"},          // not a number: no version
    {"a;3/c", "", "", 0, "a;3/c", "a;3/c", "a;3/c", "", "c"},    // a versioned parent's child
    {"host:123456/x", "", "", 0, "host:123456/x", "host:123456/x", "host:123456/x", "", "x"},  // port too long
    {"commits/0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E", "", "", 0, "commits/0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E",
     "commits/0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E", "commits/0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E", "",
     "0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E"},
};

TEST(Name, EveryForm) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.text);
    const Name name(c.text);
    EXPECT_STREQ(name.toString().get(), c.text);
    EXPECT_STREQ(name.getFullName().get(), c.text);
    EXPECT_STREQ(name.getOwnerName().get(), c.owner);
    EXPECT_EQ(name.hasOwner(), c.owner[0] != '\0');
    EXPECT_STREQ(name.getOwnerHost().get(), c.host);
    EXPECT_EQ(name.getOwnerHostPort(), c.port);
    EXPECT_STREQ(name.getObjectPath().get(), c.objectPath);
    EXPECT_STREQ(name.getObjectFullPath().get(), c.objectFullPath);
    EXPECT_STREQ(name.getBaseName().get(), c.baseName);
    EXPECT_STREQ(name.getVersion().get(), c.version);
    EXPECT_STREQ(name.getShortName().get(), c.shortName);
    EXPECT_EQ(name.isEmpty(), c.text[0] == '\0');
    const String fullPath(c.objectFullPath);
    EXPECT_EQ(name.getHash(), Hashing::computeSimpleKeyOver(fullPath.get(), fullPath.getCount()));
    EXPECT_EQ(Name(name.toString()), name);  // the text reads back to the same name
  }
}

TEST(Name, NextVersionIsRebuiltFromBaseNameAndVersion) {
  const Name third("root/block;3");
  int version = 0;
  ASSERT_EQ(stringToValue(third.getVersion(), version), STATUS_SUCCESS);
  const Name fourth(third.getBaseName(), version + 1);
  EXPECT_STREQ(fourth.toString().get(), "root/block;4");
  EXPECT_STREQ(fourth.getBaseName().get(), "root/block");
  EXPECT_STREQ(Name(String("10.0.0.1:80/x"), String("7")).toString().get(), "10.0.0.1:80/x;7");
  EXPECT_STREQ(Name(String("a"), String("")).toString().get(), "a");
  // Without version the conversion fails and leaves 0: the next release is ";1", another name.
  const Name plain("root/block");
  int none = 0;
  EXPECT_EQ(stringToValue(plain.getVersion(), none), STATUS_FAILURE);
  EXPECT_NE(Name(plain.getBaseName(), none + 1), plain);
}

TEST(Name, OwnerFromAFormattedText) {
  // "%0:%1%2" with an empty address, a port and an object path.
  const Name name(String::format("%0:%1%2", "", 8080, Name("10.1.2.3:8080/root/a").getObjectPath()));
  EXPECT_STREQ(name.toString().get(), ":8080/root/a");
  EXPECT_EQ(name.getOwnerHostPort(), 8080);
  EXPECT_STREQ(name.getObjectPath().get(), "/root/a");
  EXPECT_STREQ(Name("localhost:80/x").getOwnerHostIp().get(), "127.0.0.1");
  EXPECT_STREQ(Name("10.1.2.3:80/x").getOwnerHostIp().get(), "10.1.2.3");
}

TEST(Name, EqualityAndOrder) {
  EXPECT_EQ(Name("a/b"), Name(String("a/b")));
  EXPECT_NE(Name("a/b"), Name("a/b;1"));
  EXPECT_NE(Name("a/b"), Name("/a/b"));  // the texts differ, even though the keys agree
  EXPECT_EQ(Name("/a/b").getObjectFullPath(), Name("a/b").getObjectFullPath());
  EXPECT_NE(Name("h:1/a"), Name("a"));
  EXPECT_TRUE(Name::getEmptyName().isEmpty());
  EXPECT_EQ(Name(), Name::getEmptyName());

  std::vector<std::string> sorted = {"b", "a;10", "a;9", "a", "a;1", "", "a/c", "B"};
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& x, const std::string& y) { return Name(x.c_str()) < Name(y.c_str()); });
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "B", "a", "a;1", "a;9", "a;10", "a/c", "b"}));
  EXPECT_FALSE(Name("a;3") < Name("a;3"));
  EXPECT_FALSE(Name("") < Name(""));
}

}  // namespace
