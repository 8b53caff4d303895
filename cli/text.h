// Texts on their way out of the program (to the terminal, into JSON requests)
// and the small text helpers its units share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether text is well-formed UTF-8 (no overlong form, surrogate or code
// point above U+10FFFF).
bool is_utf8(std::string_view text);
// text with the ASCII letters lowercased.
std::string ascii_lower(std::string text);
// text with invalid UTF-8 bytes replaced by U+FFFD.
std::string valid_utf8(const std::string &text);
// text safe to print: tabs and line breaks become spaces, other control
// characters and invalid UTF-8 bytes become U+FFFD.
std::string printable(const std::string &text);
// Appends text as a JSON string (invalid UTF-8 replaced).
void append_json_string(std::string &out, const std::string &text);
// Flushes standard output, keeping the errno of its first failure.
void flush_stdout();
// Writes bytes to standard output and flushes it, keeping the errno of a failure.
void write_stdout(std::string_view bytes);
// Flushes standard output; 0 when all printed reached it, else the errno of
// the first failure (EIO when none was kept).
int stdout_failure();
// The items of a list separated by sep, empty ones included.
std::vector<std::string> split_items(const std::string &list, char sep);
// The items of a comma list, empty ones included.
std::vector<std::string> comma_items(const std::string &list);
// A message whose tail is an HTML page, with the page shown by its title or
// first line of text, or whose tail is a JSON answer with a "message" string
// (a quota or rate refusal), with that text instead of the JSON (ending in
// "…" when the answer was cut); printable either way.
std::string readable_message(const std::string &message);
// The one choice that word is a slip of (a letter missing, extra, wrong or two
// swapped; a long word two such slips; or the start of a choice), leading
// dashes and ASCII case aside; "" when none is, or when several are as near.
std::string near_miss(const std::string &word, const std::vector<std::string> &choices);
