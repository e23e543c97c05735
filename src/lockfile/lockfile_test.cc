/*
 * Pins down the lockfile format and the lookups built on it, with records made in memory from one
 * fake clock. Keys come first, then the hash lookups and per-file copies, then the natural order
 * of keys, the written layout, and the parsers. Several tests compare two independent routes to
 * one answer: the comparator against a slow reference and against byte-wise sort keys, and the
 * quick layout reader against the full YAML reader. The random rounds use fixed seeds, so a
 * failing round comes back on the next run. One test hands the written text to PyYAML and is
 * skipped when that is not installed.
 */
#include "lockfile/lockfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "lockfile/internal.h"
#include "platform/bytes.h"
#include "platform/strings.h"
#include "tests/support/common/fake_clock.h"
#include "tests/support/common/files.h"

namespace velkorin::lockfile {
namespace {

using model::StringEntry;

// The clock of the records these tests make.
testsupport::FakeClock test_clock;

TEST(LockfileKeysTest, EncodesUnpaddedURLSafeBase64) {
  struct Case {
    std::string id, key;
  };
  // The pair fb ff covers both letters in which the URL-safe alphabet differs from the standard
  // one: its 16 bits split into 111110, 111111 and 1111 padded with 00, that is 62, 63 and 60,
  // written "-", "_" and "8". The lengths 0 to 3 cover each possible remainder of a three-byte
  // group.
  const Case cases[] = {
      {"greeting", "b64:Z3JlZXRpbmc"},
      {"", "b64:"},
      {"a", "b64:YQ"},
      {"ab", "b64:YWI"},
      {"abc", "b64:YWJj"},
      {"\xfb\xff", "b64:-_8"},
      {"items.count.one", "b64:aXRlbXMuY291bnQub25l"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeLockfileKey(c.id), c.key) << c.id;
    EXPECT_EQ(DecodeLockfileKey(c.key), c.id) << c.key;
  }
  // Keys that are not written keys come back unchanged.
  for (const char* raw : {"greeting", "b64", "b64:a", "b64:YQ==", "b64:Y+Q", "B64:YQ"}) {
    // Each text misses the written form in its own way: no prefix, the prefix without its colon,
    // one letter (6 bits, too few for a byte), padding, "+" from the standard alphabet, and a
    // prefix in upper case. Returning them unchanged is what lets raw ids of older files pass
    // through the decoder.
    EXPECT_EQ(DecodeLockfileKey(raw), raw);
  }
}

TEST(LockfileKeysTest, OlderPluralIDs) {
  // The part before the plural form is the variable, and only that one part is dropped, so
  // "a.b.c.other" loses "c" and keeps "a.b".
  EXPECT_EQ(LegacyPluralUID("greeting.count.one"), std::optional<std::string>("greeting.one"));
  EXPECT_EQ(LegacyPluralUID("a.b.c.other"), std::optional<std::string>("a.b.other"));
  // An older id needs a key, a variable and a known form, none of them empty. The first two ids
  // have no third part, the next three have an empty form, variable or key, "One" fails because
  // forms are matched by case, and "plain" has no dot at all.
  for (const char* none : {"greeting.one", "a.one", "greeting.count.", "x..one", ".count.one",
                           "greeting.count.One", "plain"}) {
    EXPECT_EQ(LegacyPluralUID(none), std::nullopt) << none;
  }
}

TEST(LockfileTest, LookupsAcceptWrittenRawAndOlderKeys) {
  Lockfile lf = NewLockfile(test_clock);
  EXPECT_EQ(lf.Count(), 0u);
  EXPECT_TRUE(lf.NeedsTranslation(StringEntry{.key = "greeting", .value = "Hi"}));

  lf.UpdateString("greeting", "Hi");
  EXPECT_EQ(lf.entries.count("b64:Z3JlZXRpbmc"), 1u);
  EXPECT_EQ(lf.GetStringHash("greeting"), HashString("Hi"));
  EXPECT_FALSE(lf.HasChanged("greeting", "Hi"));
  EXPECT_TRUE(lf.HasChanged("greeting", "Hello"));

  // Three different hashes, so that each lookup below shows which entry answered it and not merely
  // that one was found.
  const std::string h_raw = HashString("raw"), h_older = HashString("older"),
                    h_older_written = HashString("older written");
  lf.entries["raw.key"] = LockEntry{h_raw};
  lf.entries["items.one"] = LockEntry{h_older};
  lf.entries[EncodeLockfileKey("menu.one")] = LockEntry{h_older_written};
  lf.entries["empty"] = LockEntry{""};
  EXPECT_EQ(lf.GetStringHash("raw.key"), h_raw);
  EXPECT_EQ(lf.GetStringHash("items.count.one"), h_older);
  // The last step of the lookup: neither "menu.n.one" nor its written key exists, nor does the raw
  // older id "menu.one", so the written key of "menu.one" answers.
  EXPECT_EQ(lf.GetStringHash("menu.n.one"), h_older_written);
  // The entry "items.one" must not answer for a longer id that merely starts with it.
  EXPECT_EQ(lf.GetStringHash("items.one.x"), "");
  EXPECT_EQ(lf.GetStringHash("empty"), "") << "a present empty hash is returned as it is";
  // The hash of the empty text is still 64 digits, so a recorded "" never equals it and even an
  // empty string counts as changed.
  EXPECT_TRUE(lf.HasChanged("empty", ""));

  // A raw key wins over the written one.
  const std::string h_raw_greeting = HashString("raw greeting");
  lf.entries["greeting"] = LockEntry{h_raw_greeting};
  EXPECT_EQ(lf.GetStringHash("greeting"), h_raw_greeting);
  // Both the raw and the written entry of "greeting" exist here. Were only the raw one deleted,
  // the lookup would fall through to the written one and bring back the hash of "Hi".
  lf.RemoveEntry("greeting");
  EXPECT_EQ(lf.GetStringHash("greeting"), "");
  // Removal covers fewer keys than lookup does: a caller that removes a plural id may still read a
  // hash through its older form.
  lf.RemoveEntry("items.count.one");
  EXPECT_EQ(lf.GetStringHash("items.count.one"), h_older) << "the older form is not removed";

  // The ids come from the entry's fields: the plural is recorded as "n.c.one" (key, variable,
  // form) and the array element as "arr[1]".
  StringEntry plural{
      .key = "n", .value = "one thing", .plural_form = "one", .plural_variable = "c"};
  lf.UpdateEntries({plural, StringEntry{.key = "arr", .value = "x", .array_index = 1}});
  EXPECT_EQ(lf.GetStringHash("n.c.one"), HashString("one thing"));
  EXPECT_EQ(lf.GetStringHash("arr[1]"), HashString("x"));
  EXPECT_FALSE(lf.NeedsTranslation(plural));
}

TEST(LockfileTest, DamagedHashesCountAsNotRecorded) {
  const std::string good = HashString("Hello");
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Lockfile lf = NewLockfile(test_clock);
  // Each hash breaks a single rule: two letters outside the hexadecimal digits at the right
  // length, 40 digits instead of 64, upper case, 65 digits, and a blank in place of the first
  // digit. All derive from the hash of "Hello", the text classified below, so a lenient comparison
  // would show up as unchanged or modified.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"letters", "zz" + good.substr(2)},
      {"cut", good.substr(0, 40)},
      {"upper", upper},
      {"longer", good + "0"},
      {"spaced", " " + good.substr(1)},
  };
  for (const auto& [id, hash] : damaged) {
    lf.entries[EncodeLockfileKey(id)] = LockEntry{hash};
    EXPECT_FALSE(IsValidHash(hash)) << id;
    EXPECT_EQ(lf.GetStringHash(id), "") << id;
    // It has to be new and not modified, since a damaged record says nothing about what the text
    // was before.
    EXPECT_EQ(lf.Classify(id, "Hello"), Lockfile::Change::kNew) << id;
  }
  EXPECT_TRUE(IsValidHash(good));
  // A damaged raw entry does not hide a sound written one.
  lf.entries["letters"] = LockEntry{"bad"};
  // The raw key is looked up first, so the lookup has to go on past the invalid "bad" to the
  // written entry, which this call also repairs by overwriting its damaged hash.
  lf.UpdateString("letters", "Hello");
  EXPECT_EQ(lf.Classify("letters", "Hello"), Lockfile::Change::kUnchanged);
}

TEST(LockfileTest, ChangedStrings) {
  Lockfile lf = NewLockfile(test_clock);
  lf.UpdateStrings({{"same", "a"}, {"edited", "b"}});
  // The maps returned hold the current texts, not the recorded ones: "edited" comes back with "B".
  // Hashes are case-sensitive to the text, so "b" to "B" is already a modification.
  ChangedStrings changed = lf.GetChangedStrings({{"same", "a"}, {"edited", "B"}, {"fresh", "c"}});
  EXPECT_EQ(changed.unchanged, (TextByID{{"same", "a"}}));
  EXPECT_EQ(changed.modified, (TextByID{{"edited", "B"}}));
  EXPECT_EQ(changed.new_strings, (TextByID{{"fresh", "c"}}));
}

TEST(LockfileTest, CopiesKeptPerFileAndTheHashEarlierVersionsKeptPerKey) {
  using Change = Lockfile::Change;
  // Two files hold the same key, so both copies share the id "title" and differ only in their
  // file. The members are views, here of string literals, which outlive the copies.
  const Lockfile::Copy app{.id = "title", .file = "app/strings.xml", .per_file = true};
  const Lockfile::Copy lib{.id = "title", .file = "lib/strings.xml", .per_file = true};
  // An earlier version kept one hash per key: that of the text it sent (the app's).
  Lockfile lf = NewLockfile(test_clock);
  lf.UpdateString("title", "Preferences");
  EXPECT_FALSE(lf.HoldsFileCopies());
  // The app's copy has no hash of its own yet, so the string's own hash is read, and it matches.
  EXPECT_EQ(lf.ClassifyCopy(app, "Preferences"), Change::kUnchanged);
  // Another file's text against that hash is new, not changed: nothing to overwrite it with.
  EXPECT_EQ(lf.ClassifyCopy(lib, "Library settings"), Change::kNew);
  // The unchanged result above came from the string's own hash. This query leaves that fallback
  // out, so a caller can tell that the copy still has to be recorded.
  EXPECT_FALSE(lf.HasCopyHash(app));

  lf.RecordCopy(app, "Preferences");
  // From here on the library's copy has its own hash under "lib/strings.xml::title", so a
  // differing text now reads as modified where it read as new before.
  lf.RecordCopy(lib, "Library settings");
  EXPECT_TRUE(lf.HoldsFileCopies());
  EXPECT_TRUE(lf.entries.contains(EncodeLockfileKey("lib/strings.xml::title")));
  EXPECT_EQ(lf.GetStringHash("title"), HashString("Preferences")) << "the key's own hash stays";
  EXPECT_EQ(lf.ClassifyCopy(lib, "Library settings"), Change::kUnchanged);
  EXPECT_EQ(lf.ClassifyCopy(lib, "Library options"), Change::kModified);
  EXPECT_EQ(lf.ClassifyCopy(app, "Preferences"), Change::kUnchanged);

  // The library goes: the app's string is no longer kept per file, but the hash kept for its
  // file is still the one read (the key's own may be older), and is kept current.
  Lockfile::Copy alone = app;
  alone.per_file = false;
  // The flag says only that some entry in the record is a file's copy, not that this string has
  // one. It is taken once from the whole record because the answer needs every key decoded.
  alone.maybe_kept_per_file = lf.HoldsFileCopies();
  // This moves the file's hash to "Settings" while the string's own stays at "Preferences". The
  // two must differ for the next check to mean anything: reading the string's own hash would give
  // modified.
  lf.RecordCopy(app, "Settings");
  EXPECT_EQ(lf.ClassifyCopy(alone, "Settings"), Change::kUnchanged);
  EXPECT_TRUE(lf.HasCopyHash(alone));
  // Both hashes are written. If the file's hash were left at "Settings", it would still be read
  // first and "General" would look modified on every later run.
  lf.RecordCopy(alone, "General");
  EXPECT_EQ(lf.GetStringHash("title"), HashString("General"));
  EXPECT_EQ(lf.GetStringHash("app/strings.xml::title"), HashString("General"));
  // A string never kept per file reads and records its own hash alone.
  const Lockfile::Copy other{.id = "other", .file = "app/strings.xml", .maybe_kept_per_file = true};
  EXPECT_EQ(lf.ClassifyCopy(other, "x"), Change::kNew);
  lf.RecordCopy(other, "x");
  EXPECT_FALSE(lf.entries.contains(EncodeLockfileKey("app/strings.xml::other")));
  EXPECT_EQ(lf.ClassifyCopy(other, "x"), Change::kUnchanged);
}

TEST(LockfileTest, SourceMapRoutesDuplicatesToTheFirstFileInByteOrder) {
  Lockfile lf = NewLockfile(test_clock);
  // The files are given out of order, and "dup" appears in three of them, so neither input order
  // nor the last one seen can give the expected route by chance.
  lf.SetSourceFiles({StringEntry{.key = "dup", .file = "b/strings.xml"},
                     StringEntry{.key = "only_b", .file = "b/strings.xml"},
                     StringEntry{.key = "dup", .file = "a/strings.xml"},
                     StringEntry{.key = "dup", .file = "B/strings.xml"},
                     StringEntry{.key = "nofile"}});
  // The entry without a file is left out and does not produce a list under an empty path.
  EXPECT_EQ(lf.source_files.size(), 3u);
  EXPECT_EQ(lf.source_files.at("b/strings.xml"),
            (KeyList{EncodeLockfileKey("dup"), EncodeLockfileKey("only_b")}));
  auto map = lf.BuildSourceMap();
  // Upper-case letters have lower byte values than lower-case ones, so "B/strings.xml" comes
  // before "a/strings.xml" and "b/strings.xml".
  EXPECT_EQ(map.at("dup"), "B/strings.xml");
  EXPECT_EQ(map.at("only_b"), "b/strings.xml");
  EXPECT_FALSE(map.contains("nofile"));
}

// The character-by-character rules of the natural order as the format describes them, for
// ASCII keys with short digit runs: the reference the comparator must agree with.
bool ReferenceLess(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Whether the last character the two keys share is a digit. It decides which way a letter sorts
  // against another character.
  bool after_digit = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      after_digit = digit(a[i]);
      continue;
    }
    bool la = letter(a[i]), lb = letter(b[i]);
    if (la && lb) return a[i] < b[i];
    // Exactly one side is a letter. After a shared digit the letter comes first, so "a1b" precedes
    // "a12"; otherwise it comes last, so "a1" precedes "ab".
    if (la || lb) return after_digit ? la : lb;
    int64_t na = 0, nb = 0;
    // A zero at the difference may be a leading zero or a digit inside a longer number. If a
    // nonzero digit precedes it in the shared run, both values start from 1 so that the zero
    // counts. For "a100" and "a12" the difference is at "0" against "2": seeded, the values are
    // 100 and 12 and "a12" comes first; unseeded they would be 0 and 2, the wrong way round.
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j > 0 && digit(a[j - 1]); --j) {
        if (a[j - 1] != '0') {
          na = nb = 1;
          break;
        }
      }
    }
    size_t ea = i, eb = i;
    // A character that is no digit gives an empty run of value 0. The random ASCII keys have at
    // most six characters, so the sums stay far below the 64-bit limit.
    for (; ea < a.size() && digit(a[ea]); ++ea) na = na * 10 + (a[ea] - '0');
    for (; eb < b.size() && digit(b[eb]); ++eb) nb = nb * 10 + (b[eb] - '0');
    if (na != nb) return na < nb;
    // Equal values with runs of different length come from leading zeros: "a1" precedes "a01",
    // which precedes "a001". This is settled before anything after the digits, hence "a1b" before
    // "a01".
    if (ea != eb) return ea < eb;
    // Reached only when neither character is a digit, as two differing runs of equal length cannot
    // have equal values.
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

TEST(NaturalOrderTest, OrdersLikeTheFormatAndIsAStrictTotalOrder) {
  std::vector<std::string> keys = {"b64:a10", "b64:a2", "b", "a", "a1b", "a12", "a-",   "a01", "a1",
                                   "a001",    "ab",     "1", "A", "é",   "z",   "b64:", ""};
  std::sort(keys.begin(), keys.end(), NaturalKeyLess);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"", "1", "A", "a", "a-", "a1", "a1b", "a01", "a001", "a12",
                                      "ab", "b", "b64:", "b64:a2", "b64:a10", "z", "é"}));
  // Long digit runs compare by value without overflow.
  EXPECT_TRUE(NaturalKeyLess("k99999999999999999999", "k100000000000000000000"));

  std::mt19937 rng(7);
  // The zero is listed twice to make leading zeros and zeros inside numbers common. The last two
  // bytes are one character, "é".
  const std::string alphabet = "aZ0019-.:\xc3\xa9";
  auto key = [&] {
    std::string s;
    for (int n = static_cast<int>(rng() % 7); n > 0; --n) {
      // The range stops one short of the alphabet's size, so the second byte of "é" is never drawn
      // alone; drawing its first byte, at size minus 2, adds the whole character.
      size_t k = rng() % (alphabet.size() - 1);
      s += k == alphabet.size() - 2 ? std::string("\xc3\xa9") : std::string(1, alphabet[k]);
    }
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string a = key(), b = key(), c = key();
    bool ab = NaturalKeyLess(a, b), ba = NaturalKeyLess(b, a);
    ASSERT_FALSE(NaturalKeyLess(a, a));
    // Different keys must be ordered one way or the other. Together with the next check and the
    // transitivity below, this makes the order strict and total, which std::sort and sorted merges
    // rely on.
    ASSERT_EQ(ab || ba, a != b) << a << " | " << b;
    ASSERT_FALSE(ab && ba);
    if (ab && NaturalKeyLess(b, c)) {
      ASSERT_TRUE(NaturalKeyLess(a, c)) << a << " " << b << " " << c;
    }
    // The reference knows only ASCII letters and would take the bytes of "é" for other characters,
    // so such keys are left out of this comparison.
    if (a.find('\xc3') == std::string::npos && b.find('\xc3') == std::string::npos) {
      ASSERT_EQ(ab, ReferenceLess(a, b)) << a << " | " << b;
    }
  }
}

TEST(NaturalOrderTest, SortKeysOrderAsTheComparatorDoes) {
  // The function appends to its output, so each key gets a fresh string. Comparing std::string
  // values goes by unsigned bytes, and that plain comparison has to reproduce the natural order.
  auto sort_key = [](std::string_view key) {
    std::string out;
    AppendNaturalSortKey(key, out);
    return out;
  };
  // Pieces of every kind: ASCII letters, digits and others, letters and other characters beyond
  // ASCII ("é", "ж", "—", "😀"), a byte that is no UTF-8, and runs of zeros.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "0",
                                           "00",
                                           "7",
                                           "9",
                                           "-",
                                           ".",
                                           "~",
                                           "\xc3\xa9",
                                           "\xd0\xb6",
                                           "\xe2\x80\x94",
                                           "\xf0\x9f\x98\x80",
                                           "\xff",
                                           ":"};
  std::mt19937 rng(5);
  auto key = [&] {
    std::string s;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) s += pieces[rng() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = key(), b = key();
    // Both sides are compared as booleans, so a pair of equal keys is covered too: neither
    // comparison may then say less.
    ASSERT_EQ(NaturalKeyLess(a, b), sort_key(a) < sort_key(b)) << a << " | " << b;
  }
  // A digit run longer than a one-byte count.
  const std::string long_run(300, '9');
  // A run of 300 digits must sort before one of 301 whatever its first digit is. A length that
  // wrapped at 256 or stopped at 255 would lose the difference between the two counts.
  EXPECT_LT(sort_key("k" + long_run), sort_key("k1" + long_run));
  EXPECT_LT(sort_key("k" + long_run), sort_key("k" + long_run + "0"));
}

Lockfile Fixed() {
  Lockfile lf = NewLockfile(test_clock);
  // The expected texts contain the time stamp, so it is set to a fixed value.
  lf.generated_at = "2024-05-01T10:00:00Z";
  return lf;
}

TEST(LockfileLayoutTest, WritesTheFormatsLayout) {
  Lockfile empty = Fixed();
  EXPECT_EQ(*SerializeLockfile(empty),
            "version: 1\ngenerated_at: \"2024-05-01T10:00:00Z\"\nentries: {}\n");

  Lockfile lf = Fixed();
  // Inserted with "a10" first and written with "a2" first, as natural order demands. The short
  // hashes show that the writer does not validate them: what a record holds is what it writes.
  lf.entries["b64:a10"] = LockEntry{"h10"};
  lf.entries["b64:a2"] = LockEntry{"h2"};
  lf.entries["legacy key"] = LockEntry{"0123"};
  lf.source_files["res/values/strings.xml"] = {"b64:a2", "b64:a10"};
  lf.source_files["yes"] = {"no"};
  // "yes", "no" and "0123" are quoted because a YAML reader could take them for booleans and a
  // number. The other keys and hashes stay plain, even with a slash, a colon not followed by a
  // blank, or a space inside.
  EXPECT_EQ(*SerializeLockfile(lf),
            "version: 1\n"
            "generated_at: \"2024-05-01T10:00:00Z\"\n"
            "source_files:\n"
            "    res/values/strings.xml:\n"
            "        - b64:a2\n"
            "        - b64:a10\n"
            "    \"yes\":\n"
            "        - \"no\"\n"
            "entries:\n"
            "    b64:a2:\n"
            "        source_hash: h2\n"
            "    b64:a10:\n"
            "        source_hash: h10\n"
            "    legacy key:\n"
            "        source_hash: \"0123\"\n");
}

// The document `path` holds as JSON, read by PyYAML; empty when python3 or PyYAML is missing.
std::string ReadWithPyYAML(const std::string& path, std::string& why_not) {
  // The script prints the document as JSON with sorted keys, so the result is one fixed text
  // whatever order the reader keeps its mappings in.
  std::string cmd =
      "python3 -c 'import json,sys\n"
      "try:\n import yaml\n"
      "except ImportError:\n print(\"no PyYAML\"); sys.exit()\n"
      "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\")), sort_keys=True))' " +
      path + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  if (out.empty() || out == "no PyYAML\n") {
    why_not = "python3 with PyYAML is not installed (apt-get install python3-yaml)";
  }
  return out;
}

TEST(LockfileLayoutTest, AStandardYAMLReaderReadsWhatWeWrite) {
  Lockfile lf = Fixed();
  lf.UpdateString("greeting", "Hi");
  lf.UpdateString("a2", "x");
  // These keys and values look like other YAML types or syntax: a boolean, a number with an
  // exponent, a colon followed by a blank and a hexadecimal number. Each must come back as a
  // string.
  lf.entries["on"] = LockEntry{"1e5"};
  lf.entries["path: with colon"] = LockEntry{"true"};
  lf.source_files["locales/en.json"] = {EncodeLockfileKey("greeting"), "0x1F"};
  testsupport::TempDir dir;
  std::string path = dir.Write(".velkorin.lock", *SerializeLockfile(lf));

  std::string why_not;
  std::string json = ReadWithPyYAML(path, why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_EQ(json,
            "{\"entries\": {\"b64:YTI\": {\"source_hash\": \"" + HashString("x") +
                "\"}, \"b64:Z3JlZXRpbmc\": {\"source_hash\": \"" + HashString("Hi") +
                "\"}, \"on\": {\"source_hash\": \"1e5\"}, \"path: with colon\": {\"source_hash\": "
                "\"true\"}}, \"generated_at\": \"2024-05-01T10:00:00Z\", \"source_files\": "
                "{\"locales/en.json\": [\"b64:Z3JlZXRpbmc\", \"0x1F\"]}, \"version\": 1}\n");

  // And our own reader gives the record back.
  auto back = ParseLockfile(*SerializeLockfile(lf), path);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->entries, lf.entries);
  EXPECT_EQ(back->source_files, lf.source_files);
  EXPECT_EQ(back->generated_at, lf.generated_at);
}

TEST(LockfileParseTest, ReadsTolerantlyWhatDecodersAccept) {
  // Accepted here: a hexadecimal version, unknown keys at both levels, a time without quotes, flow
  // and block style mixed, and null where a list or an entry belongs, which reads as an empty one.
  auto lf = ParseLockfile(
      "# comment\nversion: 0x1\nextra: [1, {a: b}]\ngenerated_at: 2024-01-01\n"
      "source_files:\n  a.json: ~\n  b.json: [k1, k2]\n"
      "entries:\n  k1: {source_hash: abc, other: x}\n  k2:\n  k3: {}\n",
      "x.lock");
  ASSERT_TRUE(lf.has_value()) << lf.error().Text();
  EXPECT_EQ(lf->version, 1);
  EXPECT_EQ(lf->generated_at, "2024-01-01");
  EXPECT_EQ(lf->source_files.at("a.json"), KeyList{});
  EXPECT_EQ(lf->source_files.at("b.json"), (KeyList{"k1", "k2"}));
  EXPECT_EQ(lf->entries.size(), 3u);
  EXPECT_EQ(lf->entries.at("k1").source_hash, "abc");
  EXPECT_EQ(lf->entries.at("k2").source_hash, "");
}

// A reading that passes the source files' lists over keeps the files and their entries, with
// no keys, whichever reader reads the text; a list that is not well formed still fails.
TEST(LockfileParseTest, PassingTheListsOverKeepsTheFilesAndEntries) {
  Lockfile written;
  written.generated_at = "2024-05-01T10:00:00Z";
  written.source_files["a.json"] = {EncodeLockfileKey("x"), EncodeLockfileKey("y")};
  written.source_files["b.json"] = {};
  written.UpdateString("x", "X");
  auto layout = SerializeLockfile(written);
  ASSERT_TRUE(layout);
  // Written in flow style, unlike the writer's layout, so that the loop covers both forms of
  // input.
  const std::string yaml =
      "version: 1\ngenerated_at: t\nsource_files: {a.json: [k1, k2], b.json: ~}\n"
      "entries: {k1: {source_hash: abc}}\n";
  for (const std::string& text : {*layout, yaml}) {
    auto lf = ParseLockfile(text, "p.lock", SourceFileLists::kPassedOver);
    ASSERT_TRUE(lf.has_value()) << lf.error().Text();
    EXPECT_EQ(lf->source_files.size(), 2u) << text;
    EXPECT_EQ(lf->source_files.at("a.json"), KeyList{}) << text;
    EXPECT_EQ(lf->entries.size(), 1u) << text;
  }
  // The keys would be thrown away, yet a list in place of a key still makes the file invalid:
  // passing over skips the storing, not the checking.
  EXPECT_FALSE(ParseLockfile("version: 1\nsource_files: {a.json: [[k]]}\n", "p.lock",
                             SourceFileLists::kPassedOver));
}

TEST(LockfileParseTest, RejectsWrongTypesDuplicatesAndOtherVersions) {
  struct Case {
    std::string text;
    std::string want;  // the text after "Failed to parse lockfile: ", or the version message
  };
  // An empty expectation means that only the prefix of the message is checked. The last case nests
  // lists 3000 deep and must end in an ordinary error.
  const Case cases[] = {
      {"version: [1\n", ""},
      {"version: abc\n", "line 1: version \"abc\" is not an integer"},
      {"version: \"1\"\n", "line 1: version is a string, not an integer"},
      {"version: 1\nentries: [a]\n", "line 2: entries is a list, not a mapping"},
      {"version: 1\nentries:\n  k: x\n", "line 3: entry \"k\" is a single value, not a mapping"},
      {"version: 1\nentries:\n  k: {source_hash: a}\n  k: {source_hash: b}\n",
       "line 4: mapping key \"k\" already defined"},
      {"version: 1\nversion: 1\n", "line 2: mapping key \"version\" already defined"},
      {"- a\n", "line 1: the lockfile is a list, not a mapping"},
      {"version: 1\nentries: &e {}\nother: *e\n", "line 3: aliases are not supported"},
      {std::string(3000, '[') + std::string(3000, ']'), ""},
  };
  for (const Case& c : cases) {
    auto r = ParseLockfile(c.text, "p.lock");
    ASSERT_FALSE(r.has_value()) << c.text;
    const InvalidFormatDetail* d = r.error().As<InvalidFormatDetail>();
    ASSERT_NE(d, nullptr) << r.error().Text();
    EXPECT_EQ(d->path(), "p.lock");
    EXPECT_TRUE(r.error().Text().starts_with("Failed to parse lockfile: ")) << r.error().Text();
    if (!c.want.empty()) {
      EXPECT_EQ(r.error().Text(), "Failed to parse lockfile: " + c.want);
    }
  }

  // The first element names std::pair and thereby fixes the type of the list; the braces after it
  // convert to that type. A null document and a null version read as version 0, so they fail as a
  // version mismatch and not as a format error.
  for (auto [text, got] : {std::pair{"version: 2\nentries: {}\n", 2},
                           {"entries: {}\n", 0},
                           {"~\n", 0},
                           {"version:\n", 0}}) {
    auto r = ParseLockfile(text, "p.lock");
    ASSERT_FALSE(r.has_value()) << text;
    const VersionMismatchDetail* d = r.error().As<VersionMismatchDetail>();
    ASSERT_NE(d, nullptr) << r.error().Text();
    EXPECT_EQ(d->got(), got);
    EXPECT_EQ(r.error().Text(),
              "Unsupported lockfile version " + std::to_string(got) + " (expected 1)");
  }
}

void ExpectSameRecord(const Lockfile& a, const Lockfile& b, const std::string& text) {
  EXPECT_EQ(a.version, b.version) << text;
  EXPECT_EQ(a.generated_at, b.generated_at) << text;
  EXPECT_EQ(a.source_files, b.source_files) << text;
  EXPECT_EQ(a.entries, b.entries) << text;
}

TEST(LockfileParseTest, QuickLayoutReaderAgreesWithTheYAMLReader) {
  // What we write is read without the YAML parser, with the same result. Most rounds use the
  // ordinary keys of real projects, which the quick reader must take; the others mix in quotes,
  // blanks, indicators and control characters, many of which it must leave to the full reader.
  std::mt19937 rng(3);
  const std::string ordinary = "aZ09_-./";
  const std::string unusual = "aZ09_-./:+=@ #\"'\\\t\xc3\xa9~!?";
  constexpr int kRounds = 300;
  int quick_read = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Every fifth round draws from the unusual characters: 60 of the 300 rounds, against 240 with
    // ordinary keys.
    const std::string& alphabet = round % 5 == 4 ? unusual : ordinary;
    Lockfile lf = Fixed();
    for (int k = 0; k < 5; ++k) {
      std::string key;
      for (int n = static_cast<int>(rng() % 8); n > 0; --n) {
        size_t c = rng() % alphabet.size();
        key += alphabet[c] == '\xc3' ? std::string("\xc3\xa9") : std::string(1, alphabet[c]);
        if (alphabet[c] == '\xc3') ++c;
      }
      // The second byte of "é" can be drawn on its own here, which makes the key invalid UTF-8.
      // Such keys are dropped, since the round trip is tested for valid text only.
      if (!platform::IsValidUtf8(key)) continue;
      // Hash and list are derived from the key, so a reader that attached either to the wrong key
      // would be noticed.
      lf.entries[key] = LockEntry{key + "h"};
      lf.source_files[key + "/f"] = {key, "b64:" + key};
    }
    std::string text = *SerializeLockfile(lf);
    auto full = ParseLockfileAsYAML(text, "p");
    ASSERT_TRUE(full.has_value()) << text << full.error().Text();
    ExpectSameRecord(*full, lf, text);
    // The quick reader may decline a text, but whatever it accepts must equal the full reader's
    // record.
    if (auto quick = ReadWrittenLayout(text)) {
      ExpectSameRecord(*quick, *full, text);
      ++quick_read;
    }
  }
  // The comparison means something only when the quick path is taken often, and refused too.
  EXPECT_GE(quick_read * 5, kRounds) << quick_read << " of " << kRounds << " read quickly";
  EXPECT_LT(quick_read, kRounds);
  Lockfile plain = Fixed();
  plain.UpdateString("greeting", "Hi");
  plain.source_files["res/values/strings.xml"] = {EncodeLockfileKey("greeting")};
  ASSERT_TRUE(ReadWrittenLayout(*SerializeLockfile(plain)).has_value());
  ASSERT_TRUE(ReadWrittenLayout(*SerializeLockfile(Fixed())).has_value());

  // Read for a merge, our own layout gives the entries the other record lacks, in order.
  Lockfile disk = Fixed();
  for (const char* key : {"c", "a10", "b", "a2"}) disk.entries[key] = LockEntry{key};
  disk.source_files["f.json"] = {"a2"};
  Lockfile record = Fixed();
  // The hash differs from the one on disk, but "b" must still not be reported: the merge goes by
  // the presence of the key, so the record's own entry wins.
  record.entries["b"] = LockEntry{"other"};
  std::vector<std::string> asked;
  const HoldsKeyInOrder known = [&](std::string_view key) {
    asked.emplace_back(key);
    return record.entries.contains(key);
  };
  auto missing = ReadEntriesMissingFrom(*SerializeLockfile(disk), known);
  ASSERT_TRUE(missing.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, entry] : *missing) {
    keys.push_back(key);
    EXPECT_EQ(entry, disk.entries.at(key));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a2", "a10", "c"}));
  // Each key is asked for once and in the writer's order, "b" included, so a caller may answer by
  // walking its own sorted keys alongside instead of searching for each one.
  EXPECT_EQ(asked, (std::vector<std::string>{"a2", "a10", "b", "c"}));
  // Without a map of its own the merge cannot see a repeated key, so keys out of the writer's
  // order, and another version, are left to the full reader.
  const std::string entries =
      "entries:\n    b:\n        source_hash: x\n"
      "    a:\n        source_hash: y\n";
  EXPECT_FALSE(ReadEntriesMissingFrom("version: 1\n" + entries, known).has_value());
  EXPECT_FALSE(ReadEntriesMissingFrom("version: 2\nentries: {}\n", known).has_value());
  // No entries is still a successful reading. An empty result must stay distinct from none, which
  // sends the text to the full reader.
  EXPECT_TRUE(ReadEntriesMissingFrom("version: 1\nentries: {}\n", known).has_value());

  // Texts whose meaning needs a YAML parser are left to it.
  const std::string head = "version: 1\ngenerated_at: t\n";
  // Each text differs from the writer's layout in a small way: an extra field, a continued line, a
  // null value, an escape, a comment, a blank too many, a repeated key, a file without a list,
  // "\r\n" line ends, a document marker or a missing final line break. Some are valid YAML and
  // some are not; the quick reader need not decide which, only decline.
  const std::string doubtful[] = {
      head + "entries:\n    k:\n        source_hash: a\n        other: b\n",
      head + "entries:\n    k:\n        source_hash: a\n            continued\n",
      head + "entries:\n    k:\n        source_hash: ~\n",
      head + "entries:\n    k:\n        source_hash: null\n",
      head + "entries:\n    \"a\\\"b\":\n        source_hash: a\n",
      head + "entries:\n    k # c:\n        source_hash: a\n",
      head + "entries:\n    k:\n        source_hash: a\n\n",
      head + "entries:\n    k:\n        source_hash: a\n    k:\n        source_hash: b\n",
      head + "entries:\n    k :\n        source_hash: a\n",
      head + "entries:\n    k:\n        source_hash: a # c\n",
      head + "source_files:\n    f:\n        - a\n          b\n",
      head + "source_files:\n    f:\n        -  a\n",
      head + "source_files:\n    f:\n",
      "version: 01\n",
      "version: 1\r\nentries: {}\r\n",
      "version: 1\n# comment\n",
      "version: 1\n---\n",
      "version: 1",
  };
  for (const std::string& text : doubtful) {
    EXPECT_FALSE(ReadWrittenLayout(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace velkorin::lockfile
