/*
 * Tests the decoder mostly by comparing the names of the decoded keys, joined with commas, with an
 * expected string. The tables go through whole sequences and through sequences cut between reads,
 * while the other tests call Feed, Pending and Flush themselves to check what is kept from one
 * call to the next. A KeyDecoder carries its unfinished bytes along, so the order of calls within
 * a test matters.
 */
#include "tui/key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::tui {
namespace {

// No keys give an empty string, which the C1 case expects. A typed comma would look like the
// separator, so the cases contain none.
std::string Names(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    if (!out.empty()) out += ",";
    out += k.String();
  }
  return out;
}

// Feeds each part in turn, then ends the input, and names every key that came out.
std::string Decode(const std::vector<std::string>& parts) {
  // One decoder takes all parts, so bytes kept from one part join the next.
  KeyDecoder d;
  std::vector<Key> keys;
  for (const std::string& p : parts) d.Feed(p, keys);
  // Without this a final ESC, ESC [ or ESC O would stay pending and give no key.
  d.Flush(keys);
  return Names(keys);
}

TEST(KeyDecoderTest, DecodesTheKeysOfCommonTerminals) {
  struct Case {
    // A std::string can hold the single NUL of the ctrl+@ case, where a C string would end.
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"\r", "enter"},
      {"\n", "enter"},
      {"\x03", "ctrl+c"},
      {"\x7f", "backspace"},
      {"\x08", "backspace"},
      {"\t", "tab"},
      {"\x01\x05\x15\x17", "ctrl+a,ctrl+e,ctrl+u,ctrl+w"},
      {std::string(1, '\0'), "ctrl+@"},
      {" ", "space"},
      {"a", "a"},
      {"abc", "a,b,c"},  // one key per character, however the bytes were read
      {"a b", "a,space,b"},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "up,down,right,left"},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", "up,down,right,left"},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", "home,end,home,end"},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "home,end,home,end"},
      {"\x1b[3~\x1b[2~\x1b[5~\x1b[6~", "delete,insert,pgup,pgdown"},
      {"\x1b[1;5A", "up"},        // Ctrl+Up: the arrow still counts
      {"\x1b[1;3D", "alt+left"},  // Alt+Left
      {"\x1b[Z", "shift+tab"},
      {"\x1b[15~", "unknown"},  // F5
      {"\x1b[[A", "unknown"},   // Linux console F1
      {"\x1b", "esc"},
      {"\x1b\x1b", "esc,esc"},
      {"\x1b"
       "b",
       "alt+b"},
      {"\x1b\x7f", "alt+backspace"},
      {"\x1b\r", "alt+enter"},
      {"\x1b[", "alt+["},
      {"\x1bO", "alt+O"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9,t,\xc3\xa9"},  // été
      {"\xe2\x9c\x93", "\xe2\x9c\x93"},              // ✓
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // an emoji
      {"a\xffz", "a,z"},                             // a byte that is no UTF-8 is dropped
      {"\xc2\x85", ""},                              // C1 control: no text
      {"1\r", "1,enter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode({c.bytes}), c.keys) << "bytes: " << c.bytes;
  }
}

TEST(KeyDecoderTest, SequencesSplitAcrossReadsWaitForTheirRest) {
  struct Case {
    std::vector<std::string> parts;
    std::string keys;
  } cases[] = {
      {{"\x1b", "[B"}, "down"},
      {{"\x1b[", "B"}, "down"},
      {{"\x1b", "O", "A"}, "up"},
      {{"\x1b[3", "~"}, "delete"},
      {{"\x1b[1;", "5", "A"}, "up"},
      {{"\xc3", "\xa9"}, "\xc3\xa9"},
      {{"\xf0\x9f", "\x98", "\x80"}, "\xf0\x9f\x98\x80"},
      {{"x\x1b", "[Ay"}, "x,up,y"},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    std::vector<Key> keys;
    for (size_t i = 0; i + 1 < c.parts.size(); ++i) d.Feed(c.parts[i], keys);
    // Checked just before the last part. In "x" ESC, the x is already out and only the ESC is
    // kept.
    EXPECT_TRUE(d.Pending()) << c.keys;
    d.Feed(c.parts.back(), keys);
    // The last part must complete the key by itself, since no Flush follows.
    EXPECT_FALSE(d.Pending()) << c.keys;
    EXPECT_EQ(Names(keys), c.keys);
  }
}

TEST(KeyDecoderTest, FlushEndsWhatNeverCompleted) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.Feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.Pending());
  d.Flush(keys);
  EXPECT_EQ(Names(keys), "esc");
  EXPECT_FALSE(d.Pending());

  keys.clear();
  d.Feed("\x1b[12;", keys);  // a cut CSI sequence is dropped
  d.Flush(keys);
  d.Feed("\xe2\x9c", keys);  // and so is a cut UTF-8 character
  d.Flush(keys);
  // Had Flush left ESC [ 1 2 ; in place, the 0xe2 fed next would have ended it as an unknown key,
  // so the empty list also shows that the kept bytes were cleared.
  EXPECT_TRUE(keys.empty());
  d.Feed("q", keys);
  EXPECT_EQ(Names(keys), "q");
}

TEST(KeyDecoderTest, EndlessCsiIsDroppedNotKeptForever) {
  KeyDecoder d;
  std::vector<Key> keys;
  // ESC [ and 40 digits are 42 bytes, over the decoder's limit of 32.
  d.Feed("\x1b[" + std::string(40, '1'), keys);
  EXPECT_FALSE(d.Pending());
  EXPECT_TRUE(keys.empty());
  // If the run were still kept, this x would be its final byte and give "unknown".
  d.Feed("x", keys);
  EXPECT_EQ(Names(keys), "x");
}

TEST(KeyTest, IsCharMatchesOneUnmodifiedCharacter) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("3")[0].IsChar('3'));
  EXPECT_EQ(d.Feed("33").size(), 2u);
  // The literal is split because \x takes every hex digit after it, so the 3 would join the
  // escape. The key's text is "3", and only its Alt makes the match fail.
  EXPECT_FALSE(d.Feed("\x1b"
                      "3")[0]
                   .IsChar('3'));
}

}  // namespace
}  // namespace velkorin::tui
