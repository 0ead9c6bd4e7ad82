// The manual page and --help name the same command words, files and exit
// codes, so that neither can change without the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/session.h"

namespace {

// The tags of the page's tagged paragraphs (the line after each .TP), by
// section, with the font macro and roff's escaped hyphens taken off.
std::map<std::string, std::vector<std::string>> tagsBySection(
    const std::string& page) {
  std::map<std::string, std::vector<std::string>> tags;
  std::string section;
  bool tagNext = false;
  for (const std::string& line : linesOf(page)) {
    if (line.starts_with(".SH ")) {
      section = line.substr(4);
      std::erase(section, '"');
    } else if (line == ".TP") {
      tagNext = true;
    } else if (tagNext) {
      tagNext = false;
      std::string tag = std::regex_replace(line, std::regex("^\\.[A-Z]+ "), "");
      tags[section].push_back(
          std::regex_replace(tag, std::regex("\\\\-"), "-"));
    }
  }
  return tags;
}

// Group 1 of every match of `name` in the lines of `text`, sorted.
std::vector<std::string> namedBy(const std::string& text,
                                 const std::regex& name) {
  std::vector<std::string> names;
  for (const std::string& line : linesOf(text)) {
    for (std::sregex_iterator match(line.begin(), line.end(), name), end;
         match != end; ++match) {
      names.push_back((*match)[1]);
    }
  }
  std::ranges::sort(names);
  return names;
}

}  // namespace

TEST(ManualPageTest, NamesWhatHelpNames) {
  auto tags = tagsBySection(readFile(REVIEWS_MANUAL_PAGE));
  TempFolder folder;
  std::string help =
      runProgram(folder.path(), "", {.arguments = {"--help"}}).out;
  struct Case {
    const char* what;
    const char* section;  // where the page names them, as tags
    std::regex pageTag;   // which tags of that section count
    std::regex helpName;  // where --help names one, as group 1
  } cases[] = {
      {"command words", "COMMANDS", std::regex("[A-Z]+"),
       std::regex("^  ([A-Z]+) ")},
      {"data files", "FILES", std::regex(".*\\.txt"),
       std::regex("^  (\\S+\\.txt) ")},
      {"the run's other files", "FILES", std::regex("reviews[-.].*"),
       std::regex("(reviews[-.][^ ,;)]*[^ ,;).])")},
      {"exit codes", "EXIT STATUS", std::regex("[0-9]+"),
       std::regex("^  ([0-9]+)  ")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> onPage;
    std::ranges::copy_if(tags[c.section], std::back_inserter(onPage),
                         [&](const std::string& tag) {
                           return std::regex_match(tag, c.pageTag);
                         });
    std::ranges::sort(onPage);
    EXPECT_FALSE(onPage.empty()) << c.what;
    EXPECT_EQ(onPage, namedBy(help, c.helpName)) << c.what;
  }
  // The data files named are the program's own six.
  std::vector<std::string> files;
  std::ranges::copy_if(
      tags["FILES"], std::back_inserter(files),
      [](const std::string& tag) { return tag.ends_with(".txt"); });
  std::ranges::sort(files);
  EXPECT_EQ(files, dataFileEntries());
}

// Every option the usage's first line names has a paragraph of its own
// under OPTIONS.
TEST(ManualPageTest, DescribesEveryOptionOfTheUsage) {
  auto tags = tagsBySection(readFile(REVIEWS_MANUAL_PAGE));
  TempFolder folder;
  std::string help =
      runProgram(folder.path(), "", {.arguments = {"--help"}}).out;
  std::string usage = help.substr(0, help.find('\n'));
  std::vector<std::string> options = namedBy(usage, std::regex("(--[a-z-]+)"));
  EXPECT_GE(options.size(), 4u) << usage;
  for (const std::string& option : options) {
    bool described =
        std::ranges::any_of(tags["OPTIONS"], [&](const std::string& tag) {
          return std::regex_search(tag, std::regex(option + "\\b"));
        });
    EXPECT_TRUE(described) << option;
  }
}
