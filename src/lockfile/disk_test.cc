/*
 * Checks how the lockfile is read, recovered and saved, using real files in a temporary project
 * folder. A fake clock, a fixed random number and captured warnings make backup names, time stamps
 * and retry waits predictable to the character. A typical test places a file by raw text or by a
 * first save, calls the recovery or the save, then checks the bytes on disk, the caller's record
 * and the warning text together. Inode numbers tell a file that was left alone from one replaced
 * by equal bytes. The last tests bring in a second thread and forked children to contend for the
 * sidecar lock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "fileutil/fileutil.h"
#include "lockfile/lockfile.h"
#include "platform/scoped_override.h"
#include "tests/support/common/env.h"
#include "tests/support/common/fake_clock.h"
#include "tests/support/common/files.h"
#include "tests/support/common/waits.h"
#include "tests/support/common/warnings.h"

namespace velkorin::lockfile {
namespace {

using testsupport::CapturedWarnings;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// 2024-05-01T10:00:00Z
constexpr std::chrono::seconds kMay1st{1714557600};

// A clock standing at 2024-05-01T10:00:00Z that records its waits, in milliseconds.
class WaitRecordingClock : public testsupport::FakeClock {
 public:
  WaitRecordingClock() : FakeClock(Wall::time_point(kMay1st)) {}
  // The cast cuts to whole milliseconds, so a wait below one millisecond would be recorded as 0.
  // The call still goes on to the fake clock, whose result the caller gets.
  bool Sleep(const platform::Context& ctx, std::chrono::nanoseconds duration) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    return FakeClock::Sleep(ctx, duration);
  }
  // Waits in call order, never cleared here: a test that compares the whole list also asserts that
  // nothing earlier in it waited.
  std::vector<int64_t> waits;
};

// The members depend on their order of declaration: the folder comes first because the
// environment, the path and the project folder are built from it, and it is destroyed last.
// Pointing XDG_CONFIG_HOME into that folder keeps the sidecar locks of these tests out of the
// user's own configuration.
class LockfileDiskTest : public ::testing::Test {
 protected:
  // A fixed random number.
  Seams TestSeams() {
    // Copies the seams in force, so that the judgement of which errors are retriable stays as it
    // is and just the random number is replaced.
    Seams s = seams();
    s.random_uint32 = [] { return 4242u; };
    return s;
  }

  TempDir dir_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", dir_.Mkdir("config")};
  std::string path_ = dir_.Path("project/.velkorin.lock");
  std::string project_ = dir_.Mkdir("project");
  CapturedWarnings warnings_;
  WaitRecordingClock clock_;
  platform::ScopedOverride<Seams> scoped_{seams(), TestSeams()};
};

// A missing file arrives as a not-found error and an empty one as an empty text; the reader turns
// both into a success without a record, before any parsing. So neither is treated as damaged, and
// no backup or warning follows.
TEST_F(LockfileDiskTest, MissingOrEmptyFileGivesNothing) {
  auto missing = RecoverDiskLockfile(path_, clock_);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  dir_.Write("project/.velkorin.lock", "");
  auto empty = RecoverDiskLockfile(path_, clock_);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->has_value());
  EXPECT_EQ(warnings_.text(), "");
}

TEST_F(LockfileDiskTest, DamagedFileIsMovedAsideWithAWarning) {
  // The list is never closed, so parsing fails with the invalid-format detail, the one kind of
  // parse error that moves a file aside instead of being returned.
  const std::string broken = "version: 1\nentries: [unclosed\n";
  dir_.Write("project/.velkorin.lock", broken);
  auto r = RecoverDiskLockfile(path_, clock_);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_FALSE(r->has_value());
  // The name is the lockfile's own name, the infix, the clock's UTC time 20240501T100000Z, a dash
  // and the fixed random number 4242.
  const std::string backup = dir_.Path("project/.velkorin.lock.invalid-20240501T100000Z-4242");
  EXPECT_EQ(ReadFile(backup), broken);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(warnings_.text(),
            "Warning: invalid lockfile moved to " + backup + "; starting with a fresh lockfile.\n");

  // The next save writes a fresh file at the lockfile's own path.
  Lockfile lf = NewLockfile(clock_);
  lf.UpdateString("k", "v");
  // Recovery has renamed the damaged file away, so this save finds nothing to compare or merge
  // with and takes the full road to a write.
  ASSERT_TRUE(SaveLockfile(path_, lf, clock_).has_value());
  auto again = RecoverDiskLockfile(path_, clock_);
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ((*again)->GetStringHash("k"), HashString("v"));
}

// The paths already warned of are kept for the life of the process, so the second pass of the loop
// reads the same damaged hash but adds no warning. A test that reused a path warned of earlier
// would see no warning at all.
TEST_F(LockfileDiskTest, DamagedHashesWarnOnceAndAreRepairedBySaving) {
  const std::string good = HashString("Hi");
  dir_.Write("project/.velkorin.lock",
             "version: 1\ngenerated_at: \"2024-05-01T10:00:00Z\"\n"
             "entries:\n    b64:YQ:\n        source_hash: " +
                 good.substr(0, 20) + "\n    b64:Yg:\n        source_hash: " + good + "\n");
  for (int i = 0; i < 2; ++i) {
    auto r = RecoverDiskLockfile(path_, clock_);
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ((*r)->GetStringHash("a"), "");
    EXPECT_EQ((*r)->GetStringHash("b"), good);
  }
  EXPECT_EQ(warnings_.text(), "Warning: 1 entries of " + path_ +
                                  " have a damaged source hash; they are treated as not recorded "
                                  "and their translations are kept.\n");
  Lockfile lf = NewLockfile(clock_);
  // The record now holds "a" itself, and a merge adds only keys the record lacks, so the shortened
  // hash on disk cannot replace the new one.
  lf.UpdateString("a", "Hi");
  ASSERT_TRUE(SaveLockfile(path_, lf, clock_));
  auto saved = RecoverDiskLockfile(path_, clock_);
  ASSERT_TRUE(saved && saved->has_value());
  EXPECT_EQ((*saved)->GetStringHash("a"), good);
}

// The scan reads the file without recovery: it warns too, and a file already warned of by either
// way of reading is not warned of again. The same name in another folder is another file.
TEST_F(LockfileDiskTest, EveryWayOfReadingWarnsOfDamagedHashesOncePerFile) {
  // Two kinds of damage, a hash that is too short and an empty one, both count, which gives the 2
  // in the expected warning.
  const std::string text =
      "version: 1\ngenerated_at: \"2024-05-01T10:00:00Z\"\n"
      "entries:\n    b64:YQ:\n        source_hash: ABC\n    b64:Yg:\n        source_hash: \"\"\n";
  dir_.Write("project/.velkorin.lock", text);
  dir_.Write("other/.velkorin.lock", text);
  const std::string warning =
      " have a damaged source hash; they are treated as not recorded and their translations are "
      "kept.\n";
  {
    // The relative name is resolved against the working directory before it is looked up among the
    // files already warned of. That is what makes it the same file as the full path used after the
    // loop.
    testsupport::ScopedChdir in_project(project_);
    for (int i = 0; i < 2; ++i) {
      auto read = ReadDiskLockfile(".velkorin.lock", clock_);
      ASSERT_TRUE(read && read->has_value()) << read.error().Text();
      EXPECT_EQ((*read)->GetStringHash("a"), "");
    }
    ASSERT_TRUE(RecoverDiskLockfile(path_, clock_));  // the same file by its full name
    // The warning shows the path as the first caller gave it, not the absolute form used to
    // recognise the file.
    EXPECT_EQ(warnings_.text(), "Warning: 2 entries of .velkorin.lock" + warning);
  }
  // The same relative name now resolves to another absolute path, so a second warning is due
  // although its text is identical to the first.
  testsupport::ScopedChdir in_other(dir_.Path("other"));
  ASSERT_TRUE(ReadDiskLockfile(".velkorin.lock", clock_));
  EXPECT_EQ(warnings_.text(), "Warning: 2 entries of .velkorin.lock" + warning +
                                  "Warning: 2 entries of .velkorin.lock" + warning);
}

TEST_F(LockfileDiskTest, LinksLeadingOutOfTheProjectAreNeverWrittenThrough) {
  const std::string outside = dir_.Mkdir("home");
  dir_.Write("home/.bashrc", "keep me\n");
  const std::string recorded = "version: 1\ngenerated_at: \"2024-05-01T10:00:00Z\"\nentries: {}\n";
  dir_.Write("home/shared.lock", recorded);
  // The targets are a file that does not exist, one that is no lockfile, and a valid lockfile. All
  // three must give the same refusal, because the save checks the real location before it takes
  // the lock or reads anything.
  for (const std::string& target :
       {outside + "/.bash_login", outside + "/.bashrc", outside + "/shared.lock"}) {
    SCOPED_TRACE(target);
    // Removes the previous round's link, not what it points to. In the first round there is
    // nothing to remove, which is not an error.
    std::filesystem::remove(path_);
    std::filesystem::create_symlink(target, path_);
    Lockfile lf = NewLockfile(clock_);
    lf.UpdateString("k", "v");
    auto st = SaveLockfile(path_, lf, clock_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "Failed to write lockfile: refusing to write " + path_ +
                                     ": its real location " + target + " is outside the project " +
                                     project_);
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
  }
  EXPECT_FALSE(std::filesystem::exists(outside + "/.bash_login"));
  EXPECT_EQ(ReadFile(outside + "/.bashrc"), "keep me\n");
  EXPECT_EQ(ReadFile(outside + "/shared.lock"), recorded);

  // A damaged file behind a link: the link itself is moved aside, never its target.
  std::filesystem::remove(path_);
  // Reading follows the link and finds text that is no lockfile, while the rename that makes the
  // backup acts on the link itself. The target therefore keeps its name and content.
  std::filesystem::create_symlink(outside + "/.bashrc", path_);
  auto r = RecoverDiskLockfile(path_, clock_);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(r->has_value());
  // symlink_status looks at the link without following it, so this also notices a link left behind
  // with a missing target.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
  EXPECT_EQ(ReadFile(outside + "/.bashrc"), "keep me\n");
  EXPECT_TRUE(std::filesystem::is_symlink(
      dir_.Path("project/.velkorin.lock.invalid-20240501T100000Z-4242")));

  // A link that stays inside the project is written through.
  dir_.Write("project/state/real.lock", "");
  // A relative target is resolved from the folder that holds the link, here the project, so the
  // real location stays inside it.
  std::filesystem::create_symlink("state/real.lock", path_);
  Lockfile lf = NewLockfile(clock_);
  ASSERT_TRUE(SaveLockfile(path_, lf, clock_));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_NE(ReadFile(dir_.Path("project/state/real.lock")), "");
}

TEST_F(LockfileDiskTest, BackupNamesAreExclusiveAndRetriesWait) {
  // The first name is taken: the exclusive create fails and the error is returned.
  dir_.Write("project/.velkorin.lock", "{");
  // Occupies exactly the name the backup will choose. The exclusive create then fails, and as the
  // seam in force does not call that retriable, the error comes back after one attempt.
  dir_.Write("project/.velkorin.lock.invalid-20240501T100000Z-4242", "older backup");
  auto taken = RecoverDiskLockfile(path_, clock_);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(ReadFile(dir_.Path("project/.velkorin.lock.invalid-20240501T100000Z-4242")),
            "older backup");
  EXPECT_EQ(ReadFile(path_), "{");

  // A failure the seam calls retriable is tried ten times with growing waits.
  Seams s = seams();
  // The copy keeps the fixed random number and the clock's time stands for the name, so each new
  // attempt builds the same taken name and fails alike.
  s.is_retriable = [](const clierror::Error&) { return true; };
  platform::ScopedOverride retrying(seams(), s);
  auto retried = RecoverDiskLockfile(path_, clock_);
  ASSERT_FALSE(retried.has_value());
  // The wait doubles from 1 ms until it reaches 16, and the tenth failure is followed by a wait
  // too: 1 + 2 + 4 + 8 + 6 × 16 = 111 ms. Reading the file succeeds at once, so these waits all
  // come from the backup.
  EXPECT_EQ(clock_.waits, (std::vector<int64_t>{1, 2, 4, 8, 16, 16, 16, 16, 16, 16}));
}

// A version mismatch is not an invalid format, so recovery returns it instead of moving the file
// aside, and the save stops at its merge step before writing.
TEST_F(LockfileDiskTest, AnotherVersionIsRefusedAndTheFileLeftUntouched) {
  const std::string v2 = "version: 2\nentries:\n    b64:YQ:\n        source_hash: x\n";
  dir_.Write("project/.velkorin.lock", v2);
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);

  auto r = RecoverDiskLockfile(path_, clock_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "Unsupported lockfile version 2 (expected 1)");

  Lockfile lf = NewLockfile(clock_);
  auto saved = SaveLockfile(path_, lf, clock_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Text(),
            "Failed to merge on-disk lockfile during save: Unsupported lockfile version 2 "
            "(expected 1)");
  // The prefix changes the message but must keep the typed detail, so that a caller can still
  // recognise a version mismatch.
  ASSERT_NE(saved.error().As<VersionMismatchDetail>(), nullptr);

  struct stat after;
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(path_), v2);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(warnings_.text(), "");
}

// The merge works on entries alone and lets the record win: "both" keeps the caller's value,
// "disk-only" is added, and the file's list of source files is dropped because the record has
// none.
TEST_F(LockfileDiskTest, SaveMergesWhatOnlyTheDiskHolds) {
  Lockfile other = NewLockfile(clock_);
  other.UpdateString("disk-only", "d");
  other.UpdateString("both", "disk value");
  other.source_files["other.json"] = {EncodeLockfileKey("disk-only")};
  ASSERT_TRUE(SaveLockfile(path_, other, clock_).has_value());

  // 3661 seconds are one hour, one minute and one second, which turns 10:00:00 into the 11:01:01
  // expected below.
  clock_.Advance(std::chrono::seconds(3661));
  Lockfile mine = NewLockfile(clock_);
  mine.UpdateString("both", "my value");
  mine.UpdateString("mine", "m");
  ASSERT_TRUE(SaveLockfile(path_, mine, clock_).has_value());
  EXPECT_EQ(mine.generated_at, "2024-05-01T11:01:01Z");
  EXPECT_EQ(mine.GetStringHash("disk-only"), HashString("d")) << "the caller's object is merged";

  std::string text = ReadFile(path_);
  EXPECT_EQ(text,
            "version: 1\n"
            "generated_at: \"2024-05-01T11:01:01Z\"\n"
            "entries:\n"
            "    " +
                EncodeLockfileKey("both") +
                ":\n"
                "        source_hash: " +
                HashString("my value") +
                "\n"
                "    " +
                EncodeLockfileKey("disk-only") +
                ":\n"
                "        source_hash: " +
                HashString("d") +
                "\n"
                "    " +
                EncodeLockfileKey("mine") +
                ":\n"
                "        source_hash: " +
                HashString("m") + "\n")
      << "source_files are not merged";
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0644 & ~[] {
        // The mask can be read only by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 the expected mode stays 0644; with 077 it becomes 0600.
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());

  auto sidecar = SaveLockSidecarPath(path_);
  ASSERT_TRUE(sidecar.has_value());
  // The sidecar is named by the hash of the lockfile's absolute path and lies under the
  // configuration folder, so the project gets no extra file.
  EXPECT_EQ(*sidecar, dir_.Path("config/velkorin/locks/") + HashString(path_) + ".lock");
  EXPECT_TRUE(std::filesystem::exists(*sidecar)) << "the lock file stays";
}

TEST_F(LockfileDiskTest, ASaveThatChangesNothingLeavesTheFileAndItsTimeAlone) {
  Lockfile first = NewLockfile(clock_);
  first.UpdateString("greeting", "Hello");
  first.source_files["en.json"] = {EncodeLockfileKey("greeting")};
  ASSERT_TRUE(SaveLockfile(path_, first, clock_).has_value());
  const std::string saved = ReadFile(path_);
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);

  // A later run with the same entries and source files: the file is not written again.
  clock_.Advance(std::chrono::hours(5));
  std::optional<Lockfile> again = RecoverDiskLockfile(path_, clock_).value();
  ASSERT_TRUE(again.has_value());
  // Rebuilds the list that the first record wrote by hand with the encoded key; the two must
  // serialise alike, or the save would see a change.
  again->SetSourceFiles({{.key = "greeting", .value = "Hello", .file = "en.json"}});
  again->UpdateString("greeting", "Hello");
  ASSERT_TRUE(SaveLockfile(path_, *again, clock_).has_value());
  EXPECT_EQ(ReadFile(path_), saved);
  // A rewrite would have stamped 15:00:00Z, five hours after the first save.
  EXPECT_EQ(again->generated_at, "2024-05-01T10:00:00Z");
  struct stat after;
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "not even rewritten with the same bytes";

  // A change of either kind moves the time with it.
  struct Case {
    const char* name;
    std::function<void(Lockfile&)> change;
  } cases[] = {
      {"entry", [](Lockfile& lf) { lf.UpdateString("greeting", "Hi"); }},
      {"source file", [](Lockfile& lf) { lf.source_files["de.json"] = {}; }},
  };
  for (const Case& c : cases) {
    clock_.Advance(std::chrono::hours(1));
    Lockfile changed = RecoverDiskLockfile(path_, clock_).value().value();
    c.change(changed);
    ASSERT_TRUE(SaveLockfile(path_, changed, clock_).has_value()) << c.name;
    EXPECT_NE(ReadFile(path_), saved) << c.name;
    EXPECT_NE(changed.generated_at, "2024-05-01T10:00:00Z") << c.name;
  }
}

// A lockfile many times the size of the pieces its save compares: one that says the same is left
// alone, wherever the record and the file first differ (near the start, in the middle, at the
// very end, or where the record lacks entries the file holds, which the merge brings back).
TEST_F(LockfileDiskTest, ASaveComparesALargeFilePieceByPiece) {
  constexpr int kStrings = 4000;  // about 400 KB of text
  auto id = [](int n) { return "screen.section.element_" + std::to_string(n); };
  Lockfile original = NewLockfile(clock_);
  std::vector<model::StringEntry> listed;
  for (int n = 0; n < kStrings; ++n) {
    original.UpdateString(id(n), "Text number " + std::to_string(n));
    listed.push_back({.key = id(n), .value = "x", .file = "en.json"});
  }
  original.SetSourceFiles(listed);
  struct Case {
    const char* name;
    std::function<void(Lockfile&)> change;
    bool written;
  } cases[] = {
      {"the same", [](Lockfile&) {}, false},
      {"without the last entry", [&](Lockfile& lf) { lf.RemoveEntry(id(kStrings - 1)); }, false},
      {"without entries in the middle",
       [&](Lockfile& lf) {
         // Takes out the hundred entries 1000 to 1099. The first comparison fails, the merge
         // brings them back from the file, and the second comparison then finds the texts the
         // same. This needs RemoveEntry to leave the source file lists alone, since those are not
         // merged.
         for (int n = 1000; n < 1100; ++n) lf.RemoveEntry(id(n));
       },
       false},
      {"the listed keys", [](Lockfile& lf) { lf.source_files["en.json"] = {}; }, true},
      {"a hash in the middle", [&](Lockfile& lf) { lf.UpdateString(id(2000), "New"); }, true},
      {"the last hash", [&](Lockfile& lf) { lf.UpdateString(id(kStrings - 1), "New"); }, true},
      {"one entry more", [](Lockfile& lf) { lf.UpdateString("zzz.last", "Added"); }, true},
  };
  for (const Case& c : cases) {
    // A save changes the record it is given, both its time and its entries, so each save works on
    // a copy.
    Lockfile first = original;
    ASSERT_TRUE(SaveLockfile(path_, first, clock_).has_value()) << c.name;
    const std::string saved = ReadFile(path_);
    // 256 KiB is four full reads of 64 KiB, so the comparison has to carry on across several piece
    // boundaries.
    ASSERT_GT(saved.size(), size_t{256} << 10);
    struct stat before;
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    clock_.Advance(std::chrono::hours(1));
    Lockfile record = original;
    c.change(record);
    ASSERT_TRUE(SaveLockfile(path_, record, clock_).has_value()) << c.name;
    struct stat after;
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(path_) != saved, c.written) << c.name;
    EXPECT_EQ(after.st_ino != before.st_ino, c.written) << c.name;
    // The record starts with the original's time, so in later rounds equality shows that the save
    // copied the file's time into it. A written record carries the clock's new time, an hour on.
    EXPECT_EQ(record.generated_at != first.generated_at, c.written) << c.name;
    // What was saved is the record with what only the file held.
    Lockfile merged = original;
    c.change(merged);
    // Mirrors the merge: a key the changed record still has keeps its own hash.
    for (const auto& [key, entry] : first.entries) merged.entries.try_emplace(key, entry);
    EXPECT_EQ(ReadFile(path_), SerializeLockfile(record).value()) << c.name;
    EXPECT_EQ(record.Count(), merged.Count()) << c.name;
    // The next round's first save has to start without a file, or it would merge with the one this
    // case left or keep its time.
    std::filesystem::remove(path_);
  }
}

// A file in the writer's layout can be read for its missing entries alone, while other layouts may
// need the full parse. The result must not depend on which road was taken, apart from the damaged
// file, whose entries stay in the backup.
TEST_F(LockfileDiskTest, SaveMergesFilesOfEveryLayoutAndSetsDamagedOnesAside) {
  const std::string head = "version: 1\ngenerated_at: \"2024-05-01T09:00:00Z\"\n";
  const std::string a = "    b64:YQ:\n        source_hash: ha\n";     // "a"
  const std::string b = "    b64:Yg:\n        source_hash: hb\n";     // "b"
  const std::string mine = "    b64:bQ:\n        source_hash: hm\n";  // "m"
  struct Case {
    std::string disk;
    bool damaged;
  } cases[] = {
      {head + "entries:\n" + a + b, false},                   // the writer's own layout
      {head + "entries:\n" + b + a, false},                   // keys out of the writer's order
      {head + "entries:\n" + a + "    # note\n" + b, false},  // edited by hand
      {head + "entries:\n" + a + b + mine, false},            // an entry of ours: ours wins
      {head + "entries:\n" + a + b + a, true},                // a key twice
  };
  // The clock and the random number stand still here, so a backup name can be used once: a second
  // damaged case would need the clock advanced.
  for (const Case& c : cases) {
    dir_.Write("project/.velkorin.lock", c.disk);
    warnings_.Clear();
    Lockfile lf = NewLockfile(clock_);
    // Set directly under the encoded key with a short made-up hash, so that the result is easy to
    // compare. Where the file holds "hm" under the same key, "mine" must remain.
    lf.entries["b64:bQ"] = LockEntry{"mine"};
    ASSERT_TRUE(SaveLockfile(path_, lf, clock_).has_value()) << c.disk;
    auto back = RecoverDiskLockfile(path_, clock_);
    ASSERT_TRUE(back.has_value() && back->has_value()) << c.disk;
    EntryMap want;
    want["b64:bQ"] = LockEntry{"mine"};
    if (!c.damaged) {
      want["b64:YQ"] = LockEntry{"ha"};
      want["b64:Yg"] = LockEntry{"hb"};
    }
    EXPECT_EQ((*back)->entries, want) << c.disk;
    EXPECT_EQ(lf.entries, want) << c.disk;
    // Looks for this one phrase instead of comparing the whole text, because the made-up hashes
    // can bring a warning of damaged hashes as well.
    EXPECT_EQ(warnings_.text().find("invalid lockfile moved to") != std::string::npos, c.damaged)
        << c.disk << warnings_.text();
  }
}

// Records and files that share some keys and not others, with keys whose natural order is not
// their byte order: the save keeps every key of both, the record's hash where both have one.
TEST_F(LockfileDiskTest, SaveKeepsTheUnionOfRandomRecordAndFile) {
  // The fixed seed gives the same sequence of numbers in each run, so a failing round can be
  // repeated.
  std::mt19937 rng(3);
  auto key = [&] {
    const char* const stems[] = {"a", "a.b", "b64:", "item", "Z", "a-"};
    // Six stems, forty numbers and an optional suffix allow 480 keys, few enough for record and
    // file to share some. A key drawn twice on one side does no harm, as its hash is derived from
    // the key.
    return stems[rng() % 6] + std::to_string(rng() % 40) + (rng() % 3 == 0 ? ".x1" : "");
  };
  for (int round = 0; round < 40; ++round) {
    Lockfile disk = NewLockfile(clock_);
    Lockfile lf = NewLockfile(clock_);
    EntryMap want;
    // The count runs from 0 to 59, so an empty file record or an empty caller's record can occur
    // too.
    for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) {
      const std::string k = key();
      disk.entries[k] = LockEntry{"disk" + k};
      want[k] = LockEntry{"disk" + k};
    }
    for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) {
      const std::string k = key();
      lf.entries[k] = LockEntry{"mine" + k};
      // Runs after the disk's entries are filled in and overwrites shared keys, which is the rule
      // that the record wins.
      want[k] = LockEntry{"mine" + k};
    }
    // Written directly, because SaveLockfile would merge in what the previous round left at this
    // path.
    ASSERT_TRUE(fileutil::WriteFileSecure(path_, *SerializeLockfile(disk), 0644).has_value());
    ASSERT_TRUE(SaveLockfile(path_, lf, clock_).has_value());
    auto back = RecoverDiskLockfile(path_, clock_);
    ASSERT_TRUE(back.has_value() && back->has_value());
    ASSERT_EQ((*back)->entries, want) << "round " << round;
    ASSERT_EQ(lf.entries, want) << "round " << round;
  }
}

TEST_F(LockfileDiskTest, SidecarOfARelativePathUsesTheAbsolutePath) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir_.Path("project").c_str()), 0);
  // The test makes no "sub" folder, so the path has to be cleaned as text; it comes down to the
  // lockfile's plain name in the working directory.
  auto relative = SaveLockSidecarPath("./sub/../.velkorin.lock");
  // The working directory belongs to the whole process, so it is put back before any check on the
  // result can end the test.
  ASSERT_EQ(::chdir(saved), 0);
  ASSERT_TRUE(relative.has_value());
  char real[4096];
  // The working directory is reported with symbolic links resolved, so the expected hash is taken
  // from the real path and not from the temporary folder's name as given.
  ASSERT_NE(::realpath(dir_.Path("project").c_str(), real), nullptr);
  EXPECT_EQ(*relative, dir_.Path("config/velkorin/locks/") +
                           HashString(std::string(real) + "/.velkorin.lock") + ".lock");
}

// A save that must wait for another run holding the project's lock says so in one line, and
// saves once the other lets go; an uncontended save says nothing.
TEST_F(LockfileDiskTest, ASaveWaitingForTheProjectsLockSaysSoOnce) {
  Lockfile lockfile = NewLockfile(clock_);
  ASSERT_TRUE(SaveLockfile(path_, lockfile, clock_));
  EXPECT_EQ(warnings_.text(), "");

  auto sidecar = SaveLockSidecarPath(path_);
  ASSERT_TRUE(sidecar);
  // Both locks are taken within one process, so the test needs FileLock to exclude another
  // FileLock object and not just another process.
  fileutil::FileLock other(*sidecar);
  ASSERT_TRUE(other.Lock());
  std::thread saver([&] { EXPECT_TRUE(SaveLockfile(path_, lockfile, clock_)); });
  // The warning proves that the saver has found the lock taken. Unlocking before that could let it
  // through without waiting, and no line would appear.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !warnings_.lines().empty(); }));
  ASSERT_TRUE(other.Unlock());
  saver.join();
  EXPECT_EQ(warnings_.lines(),
            std::vector<std::string>{"Waiting for another velkorin run to finish saving " + path_ +
                                     "...\n"});
}

TEST_F(LockfileDiskTest, TwoProcessesSavingAtOnceBothKeepTheirEntries) {
  Lockfile start = NewLockfile(clock_);
  start.UpdateString("shared", "s");
  ASSERT_TRUE(SaveLockfile(path_, start, clock_).has_value());

  // Each child loads the file, waits until both have loaded, then saves its own entry: without
  // the lock and the re-read the later save would drop the other's entry.
  int loaded[2], go[2];
  // Each child writes one byte here once it has loaded the file.
  ASSERT_EQ(::pipe(loaded), 0);
  // Nothing is ever written to this pipe: a read returns 0 when its last write end is closed. That
  // is why each child closes its own copy of that end, and why one close in the parent releases
  // both.
  ASSERT_EQ(::pipe(go), 0);
  constexpr int kChildren = 2;
  constexpr int kEntriesEach = 10;
  pid_t pids[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    pids[c] = ::fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) {
      ::close(loaded[0]);
      ::close(go[1]);
      auto disk = RecoverDiskLockfile(path_, clock_);
      // Children leave through _exit, which runs no destructors, so they do not clear away the
      // folder the parent still uses. The different codes tell which step failed when the parent
      // prints the status.
      if (!disk || !disk->has_value()) ::_exit(3);
      Lockfile lf = std::move(**disk);
      char ready = 'r';
      if (::write(loaded[1], &ready, 1) != 1) ::_exit(4);
      char signal;
      if (::read(go[0], &signal, 1) != 0) ::_exit(5);  // returns 0 once the parent closes
      for (int i = 0; i < kEntriesEach; ++i) {
        lf.UpdateString("child" + std::to_string(c) + "-" + std::to_string(i), "t");
        // Saving after each entry gives ten saves per child, which leaves many chances for the two
        // to interleave.
        if (!SaveLockfile(path_, lf, clock_)) ::_exit(6);
      }
      ::_exit(0);
    }
  }
  ::close(loaded[1]);
  ::close(go[0]);
  // Blocks until both bytes have arrived, so both children hold a record from before either one's
  // first save.
  for (int c = 0; c < kChildren; ++c) {
    char ready;
    ASSERT_EQ(::read(loaded[0], &ready, 1), 1);
  }
  ::close(go[1]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::close(loaded[0]);

  auto final = RecoverDiskLockfile(path_, clock_);
  ASSERT_TRUE(final.has_value() && final->has_value());
  // The shared entry plus ten from each of two children make 21; a lost update would leave fewer.
  EXPECT_EQ((*final)->Count(), 1u + kChildren * kEntriesEach);
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kEntriesEach; ++i) {
      EXPECT_EQ((*final)->GetStringHash("child" + std::to_string(c) + "-" + std::to_string(i)),
                HashString("t"));
    }
  }
}

}  // namespace
}  // namespace velkorin::lockfile
