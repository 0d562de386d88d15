// Pages written on several threads at once, in a process that has written none before: the
// style sheet and the script are assembled once, and every thread gets the same page.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/serialization/HtmlEncoder.h"
#include "tests/framework/html_fixtures.h"

using namespace VornTest;

TEST(HtmlPagesOnThreads, PagesWrittenAtOnceAreIdenticalAndShareOneScriptAndStyleSheet) {
  Gauge other(String("root/other"));
  Gauge gauge(String("root/gauge"));
  gauge.target = &other;
  for (I32 n : {1, 2, 3}) gauge.numbers.pushBackItem(n);
  // Descriptors are made during start-up and only read afterwards: a JSON save makes every
  // type of the page, and assembles nothing of it.
  Serializer json;
  ASSERT_FALSE(saved(json, Instance(&gauge, gauge.getDescriptor())).empty());
  constexpr int kThreads = 4;
  std::vector<std::string> pages(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      pages[i] = pageOf(gauge);
    });
  }
  for (std::thread& thread : threads) thread.join();
  String script;
  HtmlEncoder::getJavaScript(script);
  String css;
  HtmlEncoder::getCss(css);
  ASSERT_GT(script.getCount(), 1000);
  ASSERT_GT(css.getCount(), 100);
  for (const std::string& page : pages) {
    EXPECT_EQ(page, pages[0]);
    EXPECT_NE(page.find(toStd(script)), std::string::npos);
    EXPECT_NE(page.find(toStd(css)), std::string::npos);
  }
  EXPECT_EQ(pageOf(gauge), pages[0]);
}
