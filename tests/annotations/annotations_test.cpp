/*
 * Tests the annotation store: the JSON text that Encode writes and that Decode and DecodePatch
 * accept, and JSONStore, which starts from the file at its path and merges each patch given to Set
 * into one entry before saving. StoreTest gives each test a store path inside a "data" folder that
 * does not exist yet, so the first save has to create it. decodeFile reads the saved file back
 * through Decode. The store cases cover how patches merge, key order in the file, moving an
 * undecodable file aside to ".corrupt", keeping a change whose save failed, refusing saves while
 * an existing file cannot be read, and concurrent Set calls.
 */
#include "annotations/annotations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "annotations/internal.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::Annotation;
using model::AnnotationPatch;

// A store file in a folder that does not exist yet.
class StoreTest : public ::testing::Test {
 protected:
  // The fixture never creates the "data" folder, so only a save by the store can make it.
  std::string path() const { return (dir_.path() / "data" / "annotations.json").string(); }
  std::string readBack() const { return testsupport::ReadFile(path()); }
  // A decode failure is reported with the file text, and an empty map is returned so the caller's
  // size checks fail instead of crashing.
  std::map<std::string, Annotation> decodeFile() const {
    auto m = annotations::Decode(readBack());
    EXPECT_TRUE(m.has_value()) << readBack();
    return m ? *m : std::map<std::string, Annotation>{};
  }
  std::string write(std::string_view content) const {
    return dir_.Write("data/annotations.json", content);
  }

  testsupport::TempDir dir_;
};

// Only the note is set, so Set leaves the starred flag and the tags of an existing entry as they
// were.
AnnotationPatch notePatch(std::string note) {
  AnnotationPatch p;
  p.note = std::move(note);
  return p;
}

// ---- File text ----

TEST(AnnotationsFileTest, EncodeWritesSortedIndentedEscapedTextWithoutNewline) {
  std::map<std::string, Annotation> m;
  m["b<1>"] = Annotation{true, std::vector<std::string>{"x", "<y>"}, "n&m",
                         base::Time::FromUnix(1700000000, 500000000, 3600)};
  // A default Annotation encodes as false, null tags, an empty note and the zero time
  // 0001-01-01T00:00:00Z.
  m["a"] = Annotation{};
  EXPECT_EQ(annotations::Encode(m),
            "{\n"
            "  \"a\": {\n"
            "    \"starred\": false,\n"
            "    \"tags\": null,\n"
            "    \"note\": \"\",\n"
            "    \"updatedAt\": \"0001-01-01T00:00:00Z\"\n"
            "  },\n"
            "  \"b\\u003c1\\u003e\": {\n"
            "    \"starred\": true,\n"
            "    \"tags\": [\n"
            "      \"x\",\n"
            "      \"\\u003cy\\u003e\"\n"
            "    ],\n"
            "    \"note\": \"n\\u0026m\",\n"
            "    \"updatedAt\": \"2023-11-14T23:13:20.5+01:00\"\n"
            "  }\n"
            "}");
  // An empty map stays on one line as "{}".
  EXPECT_EQ(annotations::Encode({}), "{}");
}

TEST(AnnotationsFileTest, DecodeReadsBackWhatEncodeWrote) {
  std::map<std::string, Annotation> m;
  // The same instant with a -5h offset must read back as 17:13:20.123456789-05:00, so both the
  // offset and the nanoseconds survive a round trip.
  m["s1"] = Annotation{true, std::vector<std::string>{"a", "b"}, "line\nnext",
                       base::Time::FromUnix(1700000000, 123456789, -5 * 3600)};
  // The id is only a map key, so "../" and the space are kept as written, and absent tags stay
  // absent.
  m["../odd id"] = Annotation{false, std::nullopt, "", base::Time::FromUnix(1, 0, 0)};
  auto got = annotations::Decode(annotations::Encode(m));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  const Annotation& s1 = got->at("s1");
  EXPECT_TRUE(s1.starred);
  EXPECT_EQ(s1.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s1.note, "line\nnext");
  EXPECT_EQ(s1.updated_at.RFC3339(), "2023-11-14T17:13:20.123456789-05:00");
  const Annotation& odd = got->at("../odd id");
  EXPECT_FALSE(odd.tags.has_value());
  EXPECT_EQ(odd.updated_at.RFC3339(), "1970-01-01T00:00:01Z");
}

TEST(AnnotationsFileTest, DecodeAcceptsNullAndUnknownKeysAndRejectsMalformedText) {
  struct {
    const char* text;
    bool ok;
    std::size_t entries;
  } cases[] = {
      {"null", true, 0},
      {" {} \n", true, 0},
      {R"({"a":{"starred":true,"colour":"red","extra":{"x":[1]}}})", true, 1},
      {R"({"a":{"tags":null,"note":null}})", true, 1},
      {R"({"a":{"updatedAt":"2024-02-29T10:00:00Z"},"b":{}})", true, 2},
      {"", false, 0},
      {R"({"a": {"starred": tr)", false, 0},  // cut short
      {R"({"a":{}}})", false, 0},
      {"[]", false, 0},
      {"nul", false, 0},
      {"{} x", false, 0},
      {R"({"a":1})", false, 0},
      {R"({"a":{"starred":"yes"}})", false, 0},
      {R"({"a":{"tags":["x",2]}})", false, 0},
      {R"({"a":{"tags":"x"}})", false, 0},
      {R"({"a":{"note":5}})", false, 0},
      {R"({"a":{"updatedAt":"yesterday"}})", false, 0},
      {R"({"a":{"updatedAt":"2023-02-29T10:00:00Z"}})", false, 0},  // no such day
  };
  // "null" decodes to an empty map, and unknown keys are skipped even when nested. Wrong types,
  // trailing text and impossible dates fail: 2023-02-29 does not exist, while 2024-02-29 does.
  for (const auto& c : cases) {
    auto got = annotations::Decode(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    // Sizes are compared only when both sides expect success, because a mismatch in ok has already
    // been reported.
    if (got && c.ok) {
      EXPECT_EQ(got->size(), c.entries) << c.text;
    }
  }
}

TEST(AnnotationsFileTest, DecodePatchKeepsAbsentKeysAbsent) {
  struct {
    const char* json;
    bool ok;
    std::optional<bool> starred;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> note;
  } cases[] = {
      {"{}", true, std::nullopt, std::nullopt, std::nullopt},
      {R"({"note":"only"})", true, std::nullopt, std::nullopt, "only"},
      {R"({"note":""})", true, std::nullopt, std::nullopt, ""},
      {R"({"starred":false,"other":[1,2]})", true, false, std::nullopt, std::nullopt},
      {R"({"tags":[]})", true, std::nullopt, std::vector<std::string>{}, std::nullopt},
      {R"({"tags":null})", true, std::nullopt, std::nullopt, std::nullopt},
      {R"({"starred":true,"tags":["a","b"],"note":"n"})", true, true,
       std::vector<std::string>{"a", "b"}, "n"},
      {"", false, {}, {}, {}},
      {"null", false, {}, {}, {}},
      {"[]", false, {}, {}, {}},
      {"{\"note\":", false, {}, {}, {}},
      {R"({"starred":1})", false, {}, {}, {}},
      {R"({"tags":"a"})", false, {}, {}, {}},
      {R"({"tags":[1]})", false, {}, {}, {}},
      {R"({"note":true})", false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto got = annotations::DecodePatch(c.json);
    // Unlike Decode, DecodePatch rejects "null". A null tags value and an absent one both give
    // nullopt, while [] stays an empty list.
    ASSERT_EQ(got.has_value(), c.ok) << c.json;
    if (!got) continue;
    EXPECT_EQ(got->starred, c.starred) << c.json;
    EXPECT_EQ(got->tags, c.tags) << c.json;
    EXPECT_EQ(got->note, c.note) << c.json;
  }
}

TEST(AnnotationsFileTest, DefaultPathIsInTheDataFolder) {
  // Only the file name is checked, since the folder depends on the environment.
  EXPECT_EQ(fs::path(annotations::DefaultPath()).filename(), "annotations.json");
}

// ---- Store ----

TEST_F(StoreTest, PatchesMergeIntoTheEntryAndRenewUpdatedAt) {
  auto store = annotations::JSONStore::New(path());
  EXPECT_TRUE(store->All().empty());

  // No keys at all on a new id: an entry with zero values and a fresh stamp.
  base::Time before = base::Time::Now();
  // An empty patch on an unknown id still creates an entry with zero values.
  auto empty = store->Set("new", AnnotationPatch{});
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_FALSE(empty->starred);
  EXPECT_FALSE(empty->tags.has_value());
  EXPECT_EQ(empty->note, "");
  EXPECT_LE(before, empty->updated_at);
  EXPECT_LE(empty->updated_at, base::Time::Now());
  // The stamp carries the local zone's offset, not UTC.
  EXPECT_EQ(empty->updated_at.Offset(), base::Time::Now().Offset());  // local zone

  AnnotationPatch full;
  full.tags = std::vector<std::string>{"bug", "later"};
  full.note = "look again";
  auto first = store->Set("s", full);
  ASSERT_TRUE(first.has_value());

  AnnotationPatch star;
  star.starred = true;
  // A patch with only starred keeps the tags and note from the earlier patch.
  auto starred = store->Set("s", star);
  ASSERT_TRUE(starred.has_value());
  EXPECT_TRUE(starred->starred);
  EXPECT_EQ(starred->tags, (std::vector<std::string>{"bug", "later"}));
  EXPECT_EQ(starred->note, "look again");
  // The check is LE and not LT because two calls may get the same clock reading.
  EXPECT_LE(first->updated_at, starred->updated_at);

  // An empty note is a value; an empty tag list is no list, in the reply and the file.
  AnnotationPatch clear;
  // An empty tag list is stored as no list at all.
  clear.tags = std::vector<std::string>{};
  clear.note = "";
  auto cleared = store->Set("s", clear);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_TRUE(cleared->starred);
  EXPECT_FALSE(cleared->tags.has_value());
  EXPECT_EQ(cleared->note, "");

  auto file = decodeFile();
  // The file holds "new" and "s".
  ASSERT_EQ(file.size(), 2u);
  EXPECT_FALSE(file.at("s").tags.has_value());
  EXPECT_EQ(file.at("s").updated_at, cleared->updated_at);
  // The raw text is checked as well, so null tags must actually be written as null.
  EXPECT_NE(readBack().find("\"tags\": null"), std::string::npos);

  // All() is a copy: changing it changes nothing in the store.
  auto all = store->All();
  // Only the copy changes; the two lookups that follow must still see the store's own state.
  all["s"].note = "changed";
  all.erase("new");
  EXPECT_EQ(store->All().size(), 2u);
  EXPECT_EQ(store->All().at("s").note, "");
}

TEST_F(StoreTest, SavesCreateTheFolderAndKeepKeysAscending) {
  auto store = annotations::JSONStore::New(path());
  // Each note equals its id, which lets the reopened store be checked against the id.
  for (const char* id : {"zeta", "alpha", "mid", "a/b<c>"}) {
    ASSERT_TRUE(store->Set(id, notePatch(id)).has_value()) << id;
  }
  EXPECT_TRUE(fs::is_directory(dir_.path() / "data"));
  // No ".tmp" file is left behind once a save finishes.
  EXPECT_FALSE(fs::exists(path() + ".tmp"));

  std::string text = readBack();
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  // "a/b<c>" sorts before "alpha" because '/' (0x2F) comes before 'l' (0x6C) in the second place.
  std::size_t odd = text.find("\n  \"a/b\\u003cc\\u003e\": {");
  std::size_t alpha = text.find("\n  \"alpha\": {");
  std::size_t mid = text.find("\n  \"mid\": {");
  std::size_t zeta = text.find("\n  \"zeta\": {");
  ASSERT_NE(zeta, std::string::npos) << text;
  EXPECT_LT(odd, alpha);
  EXPECT_LT(alpha, mid);
  EXPECT_LT(mid, zeta);
  // Encoding the decoded file reproduces the text exactly, so the file is plain Encode output.
  EXPECT_EQ(text, annotations::Encode(decodeFile()));

  // A new store reads every entry back, odd ids unchanged.
  auto reopened = annotations::JSONStore::New(path())->All();
  ASSERT_EQ(reopened.size(), 4u);
  EXPECT_EQ(reopened.at("a/b<c>").note, "a/b<c>");
}

TEST_F(StoreTest, StartsFromTheFileAndSetsAnUndecodableOneAside) {
  struct {
    const char* name;
    const char* content;
    std::size_t loaded;
    bool set_aside;
  } cases[] = {
      {"valid", R"({"old":{"starred":true,"tags":["t"],"note":"n","updatedAt":"2024-01-02T03:04:05Z"}})",
       1, false},
      {"null", "null", 0, false},
      {"cut short", R"({"old":{"starred":true,"tags":["t"],"no)", 0, true},
      {"not an object", R"(["old"])", 0, true},
      {"empty", "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An older ".corrupt" file is put in place first. Setting a file aside must replace it, while
    // a decodable file must leave it untouched.
    dir_.Write("data/annotations.json.corrupt", "earlier");
    write(c.content);
    auto store = annotations::JSONStore::New(path());
    EXPECT_EQ(store->All().size(), c.loaded);
    if (c.set_aside) {
      EXPECT_FALSE(fs::exists(path()));
      EXPECT_EQ(testsupport::ReadFile(path() + ".corrupt"), c.content);
    } else {
      EXPECT_EQ(readBack(), c.content);
      EXPECT_EQ(testsupport::ReadFile(path() + ".corrupt"), "earlier");
    }
    // Whatever was loaded plus "next" reaches the file, and the loaded stamp is kept exactly as
    // read.
    ASSERT_TRUE(store->Set("next", notePatch("x")).has_value());
    auto file = decodeFile();
    EXPECT_EQ(file.size(), c.loaded + 1);
    EXPECT_EQ(file.count("old"), c.loaded);
    if (c.loaded) {
      EXPECT_EQ(file.at("old").updated_at.RFC3339(), "2024-01-02T03:04:05Z");
    }
  }
}

TEST_F(StoreTest, MissingFileStartsEmptyWithoutSideFiles) {
  // Opening a store without a file creates no folder and no side files.
  auto store = annotations::JSONStore::New(path());
  EXPECT_TRUE(store->All().empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "data"));
}

TEST_F(StoreTest, AFailedSaveKeepsTheChangeForTheNextSave) {
  // The store's folder cannot be created while a file stands in its place.
  dir_.Write("data", "a file, not a folder");
  // The file named "data" makes creating the folder fail, so this save fails.
  auto store = annotations::JSONStore::New(path());
  auto failed = store->Set("first", notePatch("kept"));
  ASSERT_FALSE(failed.has_value());
  // The change stays in memory even though it could not be written.
  EXPECT_EQ(store->All().at("first").note, "kept");

  fs::remove(dir_.path() / "data");
  // Once the folder can be created, the next save writes the kept change too.
  ASSERT_TRUE(store->Set("second", notePatch("y")).has_value());
  auto file = decodeFile();
  EXPECT_EQ(file.size(), 2u);
  EXPECT_EQ(file.at("first").note, "kept");
}

// Ways to make an existing store file unreadable, and to undo them.
struct Blocker {
  const char* name;
  // Puts `content` at the path and makes it unreadable; false when this
  // machine cannot (permissions do not stop root).
  bool (*block)(const std::string& path, const std::string& content);
  void (*unblock)(const std::string& path, const std::string& content);
};

// On a failed fopen, ASSERT_NE returns from this void function before anything is written.
void writeFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

const Blocker kBlockers[] = {
    {"FolderInItsPlace",
     [](const std::string& p, const std::string&) { return fs::create_directories(p); },
     [](const std::string& p, const std::string& content) {
       // The folder is empty, so remove deletes it before the content is written in its place.
       fs::remove(p);
       writeFile(p, content);
     }},
    {"NoReadPermission",
     [](const std::string& p, const std::string& content) {
       writeFile(p, content);
       fs::permissions(p, fs::perms::none);
       // A trial open tells whether permissions really block reading here; they do not for root.
       // The descriptor is closed, and true means the open failed.
       int fd = ::open(p.c_str(), O_RDONLY);
       if (fd >= 0) ::close(fd);
       return fd < 0;
     },
     [](const std::string& p, const std::string&) {
       // Owner read and write are restored so the store can read the file and replace it.
       fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
     }},
};

class UnreadableFileTest : public StoreTest, public ::testing::WithParamInterface<Blocker> {};

// A file that exists but cannot be read is never replaced: changes are refused
// until it reads again, and then they go on top of its entries.
TEST_P(UnreadableFileTest, RefusesChangesUntilTheFileReads) {
  const std::string kSaved =
      R"({"old":{"starred":true,"tags":null,"note":"keep me","updatedAt":"2024-01-02T03:04:05Z"}})";
  fs::create_directories(dir_.path() / "data");
  // The test is skipped on machines where the file stays readable.
  if (!GetParam().block(path(), kSaved)) GTEST_SKIP() << "permissions do not block reading here";

  auto store = annotations::JSONStore::New(path());
  // The file could not be read, so the store starts empty but does not move the file aside.
  EXPECT_TRUE(store->All().empty());
  // Two attempts show that the refusal lasts rather than happening only once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = store->Set("new", notePatch("x"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("annotations file cannot be read"), std::string::npos)
        << refused.error().message();
    EXPECT_NE(refused.error().message().find("not saving"), std::string::npos);
    EXPECT_TRUE(store->All().empty());
  }
  EXPECT_FALSE(fs::exists(path() + ".corrupt"));
  EXPECT_FALSE(fs::exists(path() + ".tmp"));

  // Unblocking restores kSaved unchanged, so the next Set must read it and add "new" to "old".
  GetParam().unblock(path(), kSaved);
  EXPECT_EQ(readBack(), kSaved);
  auto saved = store->Set("new", notePatch("x"));
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  auto file = decodeFile();
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file.at("old").note, "keep me");
  EXPECT_EQ(store->All().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Blockers, UnreadableFileTest, ::testing::ValuesIn(kBlockers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, AnUnreadableFileThatTurnsOutCorruptIsSetAsideOnRetry) {
  fs::create_directories(path());
  auto store = annotations::JSONStore::New(path());
  // A folder at the store path makes the read fail, so this Set is refused.
  EXPECT_FALSE(store->Set("a", notePatch("x")).has_value());

  fs::remove(path());
  write("{\"half");
  // On retry the file is read again and found undecodable, so it is moved aside and the store
  // saves only "a".
  ASSERT_TRUE(store->Set("a", notePatch("x")).has_value());
  EXPECT_EQ(testsupport::ReadFile(path() + ".corrupt"), "{\"half");
  EXPECT_EQ(decodeFile().size(), 1u);
}

TEST_F(StoreTest, ConcurrentChangesAllReachTheFile) {
  auto store = annotations::JSONStore::New(path());
  // Four threads with eight ids each, plus "shared", give 33 entries.
  constexpr int kThreads = 4;
  constexpr int kPerThread = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        AnnotationPatch p;
        // For t3-7, i is 7, which is odd, so the entry ends up unstarred.
        p.starred = i % 2 == 0;
        p.tags = std::vector<std::string>{id};
        EXPECT_TRUE(store->Set(id, p).has_value());
        // Every thread overwrites "shared", so its final note only shows which save happened last.
        EXPECT_TRUE(store->Set("shared", notePatch(id)).has_value());
        (void)store->All();
      }
    });
  }
  for (auto& th : threads) th.join();

  auto file = decodeFile();
  EXPECT_EQ(file.size(), std::size_t{kThreads * kPerThread + 1});
  EXPECT_EQ(file.at("t3-7").tags, std::vector<std::string>{"t3-7"});
  EXPECT_FALSE(file.at("t3-7").starred);
  // The file's "shared" note must match the store's, so the last save reflects the final state in
  // memory.
  EXPECT_EQ(file.at("shared").note, store->All().at("shared").note);
  EXPECT_EQ(store->All().size(), file.size());
}

}  // namespace
