// The command table: naming enters a command, destruction takes it out, run finds it by the
// first word; unknown names, taken names and malformed lines are refused with a clear answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Command.h"
#include "tests/support/test_support.h"

namespace {

class Handlers {
 public:
  // Keeps the words of the latest call, the command's name included at index 0. The status 7 lets
  // a test see that run hands back the handler's own result, and the appended text shows that the
  // handler wrote to the caller's answer.
  Status record(const List<String>& words, String& answer) {
    seen.clear();
    for (int i = 0; i < words.getCount(); ++i) seen.emplace_back(words[i].get());
    answer.append("done");
    return 7;
  }
  std::vector<std::string> seen;
};

// Builds a list that is already split, for the form of run that takes words instead of a line.
List<String> wordsOf(std::initializer_list<const char*> items) {
  List<String> words;
  for (const char* item : items) words.pushBackItem(item);
  return words;
}

TEST(Commands, ANamedCommandIsRunByItsNameUntilItIsDestroyed) {
  Handlers handlers;
  String answer;
  {
    // The inner block ends the command's life before the second half of the test, while the
    // handlers it points to live on.
    Command command;
    ASSERT_EQ(command.set("probe", &handlers, &Handlers::record), STATUS_SUCCESS);
    EXPECT_EQ(Commands::getCommands()->find("probe"), &command);
    EXPECT_EQ(Commands::run(wordsOf({"probe", "x", "y"}), answer), 7);
    EXPECT_EQ(answer, "done");
    EXPECT_EQ(handlers.seen, (std::vector<std::string>{"probe", "x", "y"}));
  }
  EXPECT_EQ(Commands::getCommands()->find("probe"), nullptr);
  // Emptied so that the exact comparison below sees just the text of the next run, without the
  // earlier "done".
  answer.clear();
  EXPECT_EQ(Commands::run(wordsOf({"probe"}), answer), STATUS_FAILURE);
  EXPECT_EQ(answer, "unknown command: probe\n");
}

TEST(Commands, AnEmptyListIsRefusedAndLeavesTheAnswerAlone) {
  String answer("kept");
  EXPECT_EQ(Commands::run(List<String>(), answer), STATUS_FAILURE);
  EXPECT_EQ(answer, "kept");
}

TEST(Commands, TheLineFormSplitsQuotedAndBracketedWordsAndRefusesAnOpenQuote) {
  Handlers handlers;
  Command command;
  ASSERT_EQ(command.set("set", &handlers, &Handlers::record), STATUS_SUCCESS);
  String answer;
  EXPECT_EQ(Commands::run(String("set \"a b\" terminated 1"), answer), 7);
  // Quotes group words and are dropped, so "a b" arrives as one word without them. Brackets group
  // too but stay in the word, as [1 2 3] shows below.
  EXPECT_EQ(handlers.seen, (std::vector<std::string>{"set", "a b", "terminated", "1"}));
  EXPECT_EQ(Commands::run(String("set x [1 2 3]"), answer), 7);
  EXPECT_EQ(handlers.seen, (std::vector<std::string>{"set", "x", "[1 2 3]"}));
  // Cleared first, so an empty list after the refused line proves that the handler was not called.
  handlers.seen.clear();
  answer.clear();
  EXPECT_EQ(Commands::run(String("set \"open"), answer), STATUS_FAILURE);
  EXPECT_TRUE(handlers.seen.empty());
  EXPECT_EQ(answer, "unbalanced quote or bracket in command: set \"open\n");
}

TEST(Commands, ANameHeldByAnotherCommandIsRefusedAndReported) {
  Handlers first;
  Handlers second;
  Command owner;
  ASSERT_EQ(owner.set("shared", &first, &Handlers::record), STATUS_SUCCESS);
  EXPECT_EQ(owner.setName("shared"), STATUS_SUCCESS);  // naming again is no change
  // Capturing starts after the owner's two successful namings, so the log lines checked below come
  // from the intruder's refusal.
  VornTest::LogCapture log;
  Command intruder;
  EXPECT_EQ(intruder.set("shared", &second, &Handlers::record), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("setName(name)"));
  EXPECT_TRUE(log.contains("Common/System/Command"));
  EXPECT_EQ(Commands::getCommands()->find("shared"), &owner);
  EXPECT_EQ(intruder.setName(""), STATUS_FAILURE);
}

TEST(Commands, RenamingMovesTheEntryAndTheTableStaysSorted) {
  Handlers handlers;
  Command a;
  Command b;
  Command c;
  // The names go in out of order: zulu, alpha, mike. Renaming alpha to yankee then has to move
  // that entry from the front to between mike and zulu, and each lookup must still find its
  // command.
  ASSERT_EQ(c.set("zulu", &handlers, &Handlers::record), STATUS_SUCCESS);
  ASSERT_EQ(a.set("alpha", &handlers, &Handlers::record), STATUS_SUCCESS);
  ASSERT_EQ(b.set("mike", &handlers, &Handlers::record), STATUS_SUCCESS);
  ASSERT_EQ(a.setName("yankee"), STATUS_SUCCESS);
  EXPECT_EQ(Commands::getCommands()->find("alpha"), nullptr);
  EXPECT_EQ(Commands::getCommands()->find("yankee"), &a);
  EXPECT_EQ(Commands::getCommands()->find("mike"), &b);
  EXPECT_EQ(Commands::getCommands()->find("zulu"), &c);
  // Three entries mean that the rename left no second entry behind under the old name.
  EXPECT_EQ(Commands::getCommands()->getCount(), 3);
}

TEST(Commands, AfterClearOldCommandsAreForgottenAndTheirDestructionSparesNewOnes) {
  Handlers handlers;
  // Created with new so that the test decides when it is destroyed: after the table was cleared
  // and the name was given to another command.
  Command* old = new Command;
  ASSERT_EQ(old->set("root", &handlers, &Handlers::record), STATUS_SUCCESS);
  // Clearing empties the table but does not destroy the commands; old still exists and is deleted
  // below.
  Commands::getCommands()->clear();
  EXPECT_EQ(Commands::getCommands()->getCount(), 0);
  Command fresh;
  ASSERT_EQ(fresh.set("root", &handlers, &Handlers::record), STATUS_SUCCESS);
  delete old;  // its name is now another command's entry
  EXPECT_EQ(Commands::getCommands()->find("root"), &fresh);
}

}  // namespace
