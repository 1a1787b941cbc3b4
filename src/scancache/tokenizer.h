// The tokenizer of the message index: SQLite's unicode61 (words of letters
// and digits, case and diacritics folded), except that every character of a
// script written without spaces between words (Han, kana, Hangul, Thai, ...)
// is a token of its own. A quoted query string is a phrase of consecutive
// tokens, so any run of such characters, two characters included, is found
// wherever it occurs, while other text is matched by words (and by word
// prefixes when the query asks for them).
#pragma once

#include <string_view>

#include "base/result.h"
#include "scancache/sqlite.h"

namespace scancache::fulltext {

// The name tables are created with (tokenize=...).
inline constexpr std::string_view kTokenizer = "unicode61_cjk";

// Registers the tokenizer on `db`. Every connection that reads or writes the
// index must do so before its first use of the index.
base::Status RegisterTokenizer(sql::Database& db);

// Whether `c` is a character that forms a token of its own.
bool IsSingleCharToken(char32_t c);

}  // namespace scancache::fulltext
