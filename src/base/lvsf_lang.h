// The language table and the conversions of comma-separated language lists
// into each service's codes.
#pragma once

#include <cstddef>

struct lvsf_lang {
    const char *iso6392; // the table's 3-letter code
    const char *iso6391; // 2-letter code
    const char *name;    // English name
};

constexpr int lvsf_lang_rows = 71;
extern const lvsf_lang lvsf_lang_table[lvsf_lang_rows];

// Code forms of lvsf_lang_list.
constexpr int LVSF_LANG_ISO6392 = 0;
constexpr int LVSF_LANG_REST = 1;
constexpr int LVSF_LANG_SUBDL = 2;

// The row at index, or nullptr outside the table.
const lvsf_lang *lvsf_lang_row(int index);
// Row of a 3-letter code, 2-letter code or alias (up to the first space), or
// -1: a service's code, taken exactly ("br_pt" is none, not Breton).
int lvsf_lang_find(const char *code);
// The OpenSubtitles REST code of a row; "" outside the table.
const char *lvsf_rest_code(int index);
// The language tag of one code in any provider's form (3- or 2-letter, an
// alias, a REST or SubDL code): the row's ISO 639-1 code, with the region
// where the row has one (pt-BR, zh-CN, zh-TW); "und" for any other text.
// Static text.
const char *lvsf_lang_tag(const char *code);
// The language tag of a code as a user writes it, spaces around it ignored:
// what lvsf_lang_tag knows, then a tag with a region or script the table
// lacks as its primary language (en-US), then a row's English name, whole
// or before its " (" (Portuguese, Chinese); "und" for anything else.
const char *lvsf_lang_user_tag(const char *text);
// Converts the shell's comma list into form's codes in out: no duplicates, no
// spaces, cut after the last code that fits in size bytes. A tag with a
// region or script the aliases lack counts as its primary language (en-US).
void lvsf_lang_list(const char *list, int form, char *out, size_t size);
// The list as OpenSubtitles XML-RPC codes, in a buffer of the thread's valid
// until its next call. Each item's code ends at its first space ("en fr" is
// English), as lvsf_lang_find reads a code.
const char *lvsf_osdb_lang(const char *list);
// "chn" when the first code of the list is Chinese, else "eng".
const char *lvsf_shooter_lang(const char *list);
// The list as OpenSubtitles REST codes, in a buffer of the thread's valid
// until its next call.
const char *lvsf_rest_lang(const char *list);
