#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/keyboard.h"
#include "terminal/pipe_keyboard.h"
#include "terminal/terminal_keyboard.h"

namespace {

/// Every code of the bytes, decoded key after key.
std::vector<int> DecodeAll(const std::string& bytes, bool more_may_follow = false) {
  std::vector<int> codes;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t used = DecodeTerminalKey(std::string_view(bytes).substr(at), more_may_follow, &codes);
    if (used == 0) break;
    at += used;
  }
  return codes;
}

TEST(KeyDecoder, EscapeSequencesBecomeZeroAndScanCode) {
  struct Case {
    const char* bytes;
    int scan;
  } cases[] = {
      {"\x1b[A", 72},    {"\x1b[B", 80},    {"\x1b[D", 75},    {"\x1b[C", 77},
      {"\x1bOA", 72},    {"\x1b[H", 71},    {"\x1b[F", 79},    {"\x1bOH", 71},
      {"\x1b[1~", 71},   {"\x1b[4~", 79},   {"\x1b[5~", 73},   {"\x1b[6~", 81},
      {"\x1b[2~", 82},   {"\x1b[3~", 83},   {"\x1bOP", 59},    {"\x1bOS", 62},
      {"\x1b[[A", 59},   {"\x1b[15~", 63},  {"\x1b[17~", 64},  {"\x1b[21~", 68},
      {"\x1b[23~", 133}, {"\x1b[24~", 134}, {"\x1b[1;5A", 72}, {"\x1b[3;2~", 83},
      {"\x1b[1;2P", 59},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), (std::vector<int>{0, c.scan})) << &c.bytes[1];
  }
}

TEST(KeyDecoder, LoneEscapeWaitsForMoreThenCountsAlone) {
  std::vector<int> codes;
  EXPECT_EQ(DecodeTerminalKey("\x1b", /*more_may_follow=*/true, &codes), 0u);
  EXPECT_EQ(DecodeTerminalKey("\x1b[", true, &codes), 0u);
  EXPECT_EQ(DecodeTerminalKey("\x1b[1;", true, &codes), 0u);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(DecodeAll("\x1b"), std::vector<int>{27});
  // An ESC that starts no key's sequence is the Escape key; the rest are ordinary keys.
  EXPECT_EQ(DecodeAll("\x1bx"), (std::vector<int>{27, 'x'}));
  EXPECT_EQ(DecodeAll("\x1b["), (std::vector<int>{27, '['}));
  EXPECT_EQ(DecodeAll("\x1b\x1b[A"), (std::vector<int>{27, 0, 72}));
  // Sequences of no known key are dropped whole.
  EXPECT_EQ(DecodeAll("\x1b[99~a\x1bOxb"), (std::vector<int>{'a', 'b'}));
}

TEST(KeyDecoder, Utf8BecomesCp437) {
  EXPECT_EQ(DecodeAll("a\xc3\xa5\xc3\x86\xc2\xbd\xe2\x96\x93"),
            (std::vector<int>{'a', 134, 146, 171, 178}));
  EXPECT_EQ(DecodeAll("\x03\r\x7f"), (std::vector<int>{3, 13, 127}));
  // Letters, Greek and symbols: ß, Ω, ±, é.
  EXPECT_EQ(DecodeAll("\xc3\x9f\xce\xa9\xc2\xb1\xc3\xa9"), (std::vector<int>{225, 234, 241, 130}));
  // A character CP437 lacks gives its transliteration, as in every other text.
  EXPECT_EQ(DecodeAll("\xe2\x82\xac"), (std::vector<int>{'E', 'U', 'R'}));
  // One that has none, and broken UTF-8, give no key.
  EXPECT_EQ(DecodeAll("\xf0\x9f\x98\x80" "b\x80\xc3z"), (std::vector<int>{'b', 'z'}));
  std::vector<int> codes;
  EXPECT_EQ(DecodeTerminalKey("\xe2\x96", true, &codes), 0u);  // waits for the rest
}

TEST(ScriptedKeyboard, LineEndsAreOneEnterAndTheEndIsReported) {
  ScriptedKeyboard keys("a\nb\r\nc\r");
  keys.Feed("\nd");
  std::vector<int> codes;
  while (keys.KeyPressed()) codes.push_back(keys.ReadKey());
  EXPECT_EQ(codes, (std::vector<int>{'a', 13, 'b', 13, 'c', 13, 'd'}));
  EXPECT_EQ(keys.ReadKey(), kEndOfInput);
  EXPECT_EQ(keys.ReadKey(), kEndOfInput);
  EXPECT_EQ(keys.reads_at_end(), 2);
}

TEST(Keyboards, TellWhichKeysArrivedAsUtf8Text) {
  // Each keyboard, given "a", then "é" as UTF-8, then (where it takes bytes as they stand)
  // the CP437 byte of "é": which codes came from UTF-8 text.
  const auto keys_of = [](Keyboard& keys) {
    std::vector<std::pair<int, bool>> got;
    while (keys.KeyPressed()) {
      const int c = keys.ReadKey();
      got.emplace_back(c, keys.LastKeyFromText());
    }
    return got;
  };
  using Got = std::vector<std::pair<int, bool>>;
  ScriptedKeyboard scripted;
  scripted.Feed("a\x82", true);
  scripted.Feed("\x82");
  EXPECT_EQ(keys_of(scripted), (Got{{'a', false}, {130, true}, {130, false}}));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  PipeKeyboard piped(fds[0], nullptr);
  ASSERT_EQ(write(fds[1], "a\xc3\xa9", 3), 3);
  Got got = keys_of(piped);
  ASSERT_EQ(write(fds[1], "\x82", 1), 1);  // not UTF-8: taken as it stands
  for (const auto& key : keys_of(piped)) got.push_back(key);
  EXPECT_EQ(got, (Got{{'a', false}, {130, true}, {130, false}}));
  close(fds[1]);
  close(fds[0]);

  ASSERT_EQ(pipe(fds), 0);
  TerminalKeyboard terminal(fds[0], nullptr);
  ASSERT_EQ(write(fds[1], "a\xc3\xa9\xe2\x82\xac", 6), 6);
  close(fds[1]);
  got.clear();
  for (int c = terminal.ReadKey(); c != kEndOfInput; c = terminal.ReadKey()) {
    got.emplace_back(c, terminal.LastKeyFromText());
  }
  EXPECT_EQ(got, (Got{{'a', false}, {130, true}, {'E', false}, {'U', false}, {'R', false}}));
  close(fds[0]);
}

TEST(PipeKeyboard, ReadsThePipeInOrderAndEnds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int waits = 0;
  PipeKeyboard keys(fds[0], [&] { ++waits; });
  EXPECT_FALSE(keys.KeyPressed());  // nothing written yet: no wait
  const std::string first = "x\r";
  ASSERT_EQ(write(fds[1], first.data(), first.size()), 2);
  EXPECT_TRUE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), 'x');
  EXPECT_EQ(keys.ReadKey(), 13);
  const std::string second = "\ny\n";  // the LF of the CR LF split across writes
  ASSERT_EQ(write(fds[1], second.data(), second.size()), 3);
  close(fds[1]);
  EXPECT_EQ(keys.ReadKey(), 'y');
  EXPECT_EQ(keys.ReadKey(), 13);
  EXPECT_FALSE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), kEndOfInput);
  EXPECT_EQ(keys.ReadKey(), kEndOfInput);
  EXPECT_GE(waits, 1);
  close(fds[0]);
}

}  // namespace
