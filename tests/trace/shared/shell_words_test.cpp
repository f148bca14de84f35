// The trace record's quoting of words for the shell, read back the way the
// shell reads them (shell_word_reader.h): every word, the hardest bytes
// among them, comes back as the same bytes, and as one word. And the
// reader's own contract, on which that check rests.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "shell_word_reader.h"
#include "trace/shared/shell_words.h"

namespace {

// The word as put_shell_word writes it.
std::string quoted(const std::string& word) {
  int fd = memfd_create("quoted", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  text_start_on(fd);
  put_shell_word(word.c_str());
  EXPECT_EQ(text_finish(), 0);
  std::string text(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  return text;
}

std::string every_byte() {
  std::string word;
  for (int c = 1; c < 256; ++c) word += static_cast<char>(c);
  return word;
}

TEST(ShellWords, HardBytesComeBackUnchanged) {
  const std::vector<std::string> words = {
      // empty: it must not vanish
      "",

      // quotes
      "'",
      "''",
      "it's",
      "\"",
      "a\"b'c",

      // backslashes, also before the letters of escapes
      "\\",
      "\\'",
      "a\\b",
      "\\x41",
      "\\n",

      // line ends and tabs
      "\n",
      "a\nb",
      "\r\n",
      "\t",

      // bytes of 0x80 and up, UTF-8 among them, and other bytes that do not print, one before a hex digit
      "\x80",
      "\xff",
      "\xc3\xa9",
      "\xe2\x82\xac x",
      "\001f",
      "\1777",
      "\x1b[0m",

      // expansions and patterns
      "$HOME",
      "$'x'",
      "`id`",
      "*",
      "a?",
      "[x]",
      "{a,b}",

      // word starts and operators
      "~",
      "~x",
      "#x",
      "x#",
      "a b",
      ";",
      "&&",
      "|",
      "<>",
      "()",

      // plain words, as they are
      "-n",
      "]",
      "!",
      "a=b",
      "--",
      "%s",
      "^x",
      "@f",

      // every byte at once
      every_byte(),
  };
  for (const std::string& word : words) {
    const std::string text = quoted(word);
    SCOPED_TRACE("the word " + ::testing::PrintToString(word) + " written as " +
                 ::testing::PrintToString(text));
    shell_word_read back = read_shell_word(text);
    ASSERT_TRUE(back.ok) << back.problem;
    EXPECT_EQ(back.end, text.size()) << "more than one word";
    EXPECT_EQ(back.bytes, word);
  }
}

// What the reader takes and refuses: a reader too lenient would pass a
// quoting that the shell reads otherwise.
TEST(ShellWords, ReaderFollowsTheShell) {
  struct reading {
    std::string text;
    bool ok;
    std::string bytes;
    size_t end;
  };
  const std::vector<reading> cases = {
      {"plain", true, "plain", 5},
      {"a b", true, "a", 1},
      {"a\\ b", true, "a b", 4},
      {"'a b'", true, "a b", 5},
      {"''", true, "", 2},
      {"'it'\\''s'", true, "it's", 9},
      {"\"a\\\"b\\\\c\\d\"", true, "a\"b\\c\\d", 11},
      {"$'\\x41\\x4a\\101\\q\\''", true, "AJA\\q'", 19},
      {"$'\\x4g'", true, "\x04g", 7},
      {"x~#", true, "x~#", 3},
      {"", false, "", 0},
      {"'open", false, "", 0},
      {"$'open", false, "", 0},
      {"\"open", false, "", 0},
      {"$HOME", false, "", 0},
      {"\"$HOME\"", false, "", 0},
      {"a*", false, "", 0},
      {"~x", false, "", 0},
      {"#x", false, "", 0},
      {"a;b", false, "", 0},
      {"a\\", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    shell_word_read r = read_shell_word(c.text);
    EXPECT_EQ(r.ok, c.ok) << r.problem;
    if (!c.ok || !r.ok) continue;
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.end, c.end);
  }
}

}  // namespace
