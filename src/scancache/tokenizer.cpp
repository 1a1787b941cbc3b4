#include "scancache/tokenizer.h"

#include <memory>
#include <string>

#include "base/text.h"

namespace scancache::fulltext {

namespace {

struct Range {
  char32_t first, last;
};

// Scripts written without spaces between words, and Hangul, whose words carry
// their particles attached (a word is found inside "word+particle").
constexpr Range kSingleCharRanges[] = {
    {0x0E00, 0x0EFF},    // Thai, Lao
    {0x1000, 0x109F},    // Myanmar
    {0x1780, 0x17FF},    // Khmer
    {0x1100, 0x11FF},    // Hangul Jamo
    {0x2E80, 0x2FDF},    // CJK radicals, Kangxi radicals
    {0x3040, 0x30FF},    // Hiragana, Katakana
    {0x3100, 0x31FF},    // Bopomofo, Hangul compatibility Jamo, Katakana extensions
    {0x3400, 0x4DBF},    // CJK Extension A
    {0x4E00, 0x9FFF},    // CJK Unified Ideographs
    {0xA960, 0xA97F},    // Hangul Jamo Extended-A
    {0xAC00, 0xD7FF},    // Hangul syllables, Jamo Extended-B
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFF66, 0xFFDC},    // half-width Katakana and Hangul
    {0x20000, 0x3FFFF},  // CJK Extensions B and later
};

// The unicode61 tokenizer this one wraps, found through the FTS5 API of the
// connection that creates the table.
struct Inner {
  fts5_tokenizer api;
  void* context = nullptr;
};

struct Tokenizer {
  fts5_tokenizer inner_api;
  Fts5Tokenizer* inner = nullptr;
};

// One xTokenize call: the caller's callback, and the text for splitting.
struct Run {
  Tokenizer* tok;
  void* ctx;
  int flags;
  const char* text;
  int (*emit)(void*, int, const char*, int, int, int);
};

// A unicode61 token of the whole text: passed on, or split when its span
// holds single-character tokens.
int onInnerToken(void* p, int tflags, const char* token, int ntoken, int start, int end) {
  Run& run = *static_cast<Run*>(p);
  // Every range starts at or above U+0E00, whose UTF-8 lead byte is 0xE0:
  // a span without such a byte holds none.
  bool split = false;
  for (int i = start; i < end; ++i) {
    if (static_cast<unsigned char>(run.text[i]) >= 0xE0) {
      split = true;
      break;
    }
  }
  if (split) {
    split = false;
    std::string_view span(run.text + start, static_cast<std::size_t>(end - start));
    for (std::size_t i = 0; i < span.size();) {
      base::Rune r = base::DecodeRune(span, i);
      if (IsSingleCharToken(r.value)) {
        split = true;
        break;
      }
      i += static_cast<std::size_t>(r.size);
    }
  }
  if (!split) return run.emit(run.ctx, tflags, token, ntoken, start, end);

  // Each single character is a token as written (these scripts have no case
  // and no diacritics to fold); the runs between them go through unicode61
  // again, with offsets moved to the whole text.
  std::string_view span(run.text + start, static_cast<std::size_t>(end - start));
  std::size_t i = 0;
  while (i < span.size()) {
    base::Rune r = base::DecodeRune(span, i);
    const int at = start + static_cast<int>(i);
    if (IsSingleCharToken(r.value)) {
      if (int rc = run.emit(run.ctx, 0, run.text + at, r.size, at, at + r.size); rc != SQLITE_OK) {
        return rc;
      }
      i += static_cast<std::size_t>(r.size);
      continue;
    }
    std::size_t j = i;
    while (j < span.size()) {
      base::Rune q = base::DecodeRune(span, j);
      if (IsSingleCharToken(q.value)) break;
      j += static_cast<std::size_t>(q.size);
    }
    struct Shifted {
      Run* run;
      int base;
    } shifted{&run, at};
    auto cb = [](void* sp, int f, const char* t, int nt, int s, int e) {
      auto& sh = *static_cast<Shifted*>(sp);
      return sh.run->emit(sh.run->ctx, f, t, nt, s + sh.base, e + sh.base);
    };
    int rc = run.tok->inner_api.xTokenize(run.tok->inner, &shifted, run.flags, run.text + at,
                                          static_cast<int>(j - i), cb);
    if (rc != SQLITE_OK) return rc;
    i = j;
  }
  return SQLITE_OK;
}

int xCreate(void* context, const char** args, int nargs, Fts5Tokenizer** out) {
  auto* inner = static_cast<Inner*>(context);
  auto* tok = new Tokenizer{inner->api, nullptr};
  int rc = inner->api.xCreate(inner->context, args, nargs, &tok->inner);
  if (rc != SQLITE_OK) {
    delete tok;
    return rc;
  }
  *out = reinterpret_cast<Fts5Tokenizer*>(tok);
  return SQLITE_OK;
}

void xDelete(Fts5Tokenizer* p) {
  auto* tok = reinterpret_cast<Tokenizer*>(p);
  tok->inner_api.xDelete(tok->inner);
  delete tok;
}

int xTokenize(Fts5Tokenizer* p, void* ctx, int flags, const char* text, int ntext,
              int (*emit)(void*, int, const char*, int, int, int)) {
  auto* tok = reinterpret_cast<Tokenizer*>(p);
  Run run{tok, ctx, flags, text, emit};
  return tok->inner_api.xTokenize(tok->inner, &run, flags, text, ntext, onInnerToken);
}

fts5_api* fts5Of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  (void)sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

}  // namespace

bool IsSingleCharToken(char32_t c) {
  for (const Range& r : kSingleCharRanges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

base::Status RegisterTokenizer(sql::Database& db) {
  fts5_api* api = fts5Of(db.handle());
  if (api == nullptr || api->iVersion < 2) return base::Error::IO("full-text search (FTS5) is not available");
  auto inner = std::make_unique<Inner>();
  if (api->xFindTokenizer(api, "unicode61", &inner->context, &inner->api) != SQLITE_OK) {
    return base::Error::IO("the unicode61 tokenizer is not available");
  }
  fts5_tokenizer mine{xCreate, xDelete, xTokenize};
  std::string name(kTokenizer);
  Inner* ctx = inner.get();
  int rc = api->xCreateTokenizer(api, name.c_str(), ctx, &mine,
                                 [](void* p) { delete static_cast<Inner*>(p); });
  if (rc != SQLITE_OK) return db.LastError("register tokenizer");
  (void)inner.release();  // owned by the connection from here on
  return {};
}

}  // namespace scancache::fulltext
