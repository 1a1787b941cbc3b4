// JSON text at the byte level, shared by every reader of transcript JSON (the
// lenient path reader and the simdjson readers of the statistics, the detail
// records, the annotation file): white space, number syntax and the integer
// part of a number, string decoding that never fails, the repair of a line
// that a strict parser refuses, the standard's test of "one JSON value", and
// the padded copy that a block-reading parser needs. No JSON library here:
// the readers above bring their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// JSON white space: space, tab, LF, CR.
inline bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without trailing JSON white space.
std::string_view TrimRightJSONSpace(std::string_view s);

// The value of a hex digit, or -1.
int HexDigit(char c);
// The four hex digits at s[i, i + 4) as a number, or -1 when there are not
// four of them.
long Hex4(std::string_view s, std::size_t i);

// Strict JSON number syntax: -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
bool IsJSONNumber(std::string_view s);

// The integer part of a JSON number's text, computed exactly from its decimal
// digits and saturated to the int64 range; 0 for text that is not a JSON
// number. "1.5" is 1, "-0.5" is 0, "1e3" is 1000, "1e400" is INT64_MAX.
std::int64_t JSONIntegerPart(std::string_view raw);

// Decodes the raw content of a JSON string (the bytes between its quotes).
// Escapes are decoded; invalid bytes, invalid escapes and unpaired surrogates
// become U+FFFD. Returns `raw` itself when nothing needs changing, else a view
// of `buf`.
std::string_view DecodeJSONString(std::string_view raw, std::string& buf);

// `s` itself when it is valid UTF-8, else a copy in `buf` with every invalid
// byte as U+FFFD.
std::string_view ValidUTF8(std::string_view s, std::string& buf);

// `text` with invalid UTF-8 bytes and escaped lone surrogates replaced by
// U+FFFD (the latter as the escape \ufffd), so that a strict parser accepts
// what Claude Code writes. Every other byte and escape stays as it is.
std::string RepairJSONText(std::string_view text);

// JSON text with every character above U+007F written as a \uXXXX escape
// (a surrogate pair above U+FFFF; an invalid UTF-8 byte as \ufffd), so that
// the text is pure ASCII and means the same. Only sound for JSON, where such
// bytes can stand only inside strings. Returns `json` itself when it is ASCII
// already, else a view of `buf`.
std::string_view AsciiJSON(std::string_view json, std::string& buf);

// Whether `s` is exactly one JSON value (RFC 8259), with optional white space
// around it: any number the grammar allows however large or small, nesting
// of any depth, and any escape the grammar allows, a lone surrogate escape
// included. Bytes of 0x80 and above inside strings are taken as they are.
bool IsJSONValue(std::string_view s);

// Parsers that read ahead in blocks (simdjson) need readable bytes after the
// text. A line may be parsed where it lies when `padding` >= `need` bytes
// follow it and the first of them is JSON white space (its line end), so that
// a cut-off line cannot run on into whatever follows it in the reader's
// buffer; otherwise it is copied.
bool CanParseInPlace(std::string_view line, std::size_t padding, std::size_t need);

// Copies `text` into `buf` followed by `need` spaces; returns the length of
// the text (the readable length is buf.size()). `buf` keeps its capacity from
// call to call.
std::size_t CopyPadded(std::string& buf, std::string_view text, std::size_t need);

}  // namespace base
