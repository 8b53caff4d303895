/*
 * Turns language codes, aliases, tags and English names into rows of one table, and rows back into
 * the codes and tags that the services and the caller use. Single codes go through find_code,
 * which applies the aliases before it scans the table; find_tag repeats that with shorter and
 * shorter tags. The list conversions cut a comma list into items, look up a row for each and
 * append that row's code while there is room. Two of them write to buffers of the calling thread,
 * so their results last until the same function runs again on that thread.
 */
#include "base/lvsf_lang.h"

#include <cstdio>
#include <cstring>

#include "base/lvsf_util.h"
#include "lvsubfetch.h"

// The row count in the header must match this list: with fewer rows here the rest would hold null
// pointers, which the comparisons below read as text. Order matters as well, since the lookups
// return the first row that fits.
const lvsf_lang lvsf_lang_table[lvsf_lang_rows] = {
    {"afr", "af", "Afrikaans"},
    {"alb", "sq", "Albanian"},
    {"ara", "ar", "Arabic"},
    {"arm", "hy", "Armenian"},
    {"baq", "eu", "Basque"},
    {"bel", "be", "Belarusian"},
    {"ben", "bn", "Bengali"},
    {"bos", "bs", "Bosnian"},
    {"bre", "br", "Breton"},
    {"bul", "bg", "Bulgarian"},
    {"bur", "my", "Burmese"},
    {"cat", "ca", "Catalan"},
    {"chi", "zh", "Chinese (simplified)"},
    {"zht", "zt", "Chinese (traditional)"},
    {"zhe", "ze", "Chinese bilingual"},
    {"hrv", "hr", "Croatian"},
    {"cze", "cs", "Czech"},
    {"dan", "da", "Danish"},
    {"dut", "nl", "Dutch"},
    {"eng", "en", "English"},
    {"epo", "eo", "Esperanto"},
    {"est", "et", "Estonian"},
    {"fin", "fi", "Finnish"},
    {"fre", "fr", "French"},
    {"glg", "gl", "Galician"},
    {"geo", "ka", "Georgian"},
    {"ger", "de", "German"},
    {"ell", "el", "Greek"},
    {"heb", "he", "Hebrew"},
    {"hin", "hi", "Hindi"},
    {"hun", "hu", "Hungarian"},
    {"ice", "is", "Icelandic"},
    {"ind", "id", "Indonesian"},
    {"ita", "it", "Italian"},
    {"jpn", "ja", "Japanese"},
    {"kaz", "kk", "Kazakh"},
    {"khm", "km", "Khmer"},
    {"kor", "ko", "Korean"},
    {"lav", "lv", "Latvian"},
    {"lit", "lt", "Lithuanian"},
    {"ltz", "lb", "Luxembourgish"},
    {"mac", "mk", "Macedonian"},
    {"may", "ms", "Malay"},
    {"mal", "ml", "Malayalam"},
    {"mni", "ma", "Manipuri"},
    {"mon", "mn", "Mongolian"},
    {"mne", "me", "Montenegrin"},
    {"nor", "no", "Norwegian"},
    {"oci", "oc", "Occitan"},
    {"per", "fa", "Persian"},
    {"pol", "pl", "Polish"},
    {"por", "pt", "Portuguese"},
    {"pob", "pb", "Portuguese (BR)"},
    {"rum", "ro", "Romanian"},
    {"rus", "ru", "Russian"},
    {"scc", "sr", "Serbian"},
    {"sin", "si", "Sinhalese"},
    {"slo", "sk", "Slovak"},
    {"slv", "sl", "Slovenian"},
    {"spa", "es", "Spanish"},
    {"swa", "sw", "Swahili"},
    {"swe", "sv", "Swedish"},
    {"syr", "sy", "Syriac"},
    {"tgl", "tl", "Tagalog"},
    {"tam", "ta", "Tamil"},
    {"tel", "te", "Telugu"},
    {"tha", "th", "Thai"},
    {"tur", "tr", "Turkish"},
    {"ukr", "uk", "Ukrainian"},
    {"urd", "ur", "Urdu"},
    {"vie", "vi", "Vietnamese"},
};

namespace {

struct alias_pair {
    const char *alias;
    // Looked up in the table in place of the alias, so it has to be a code the table holds for the
    // alias to find a row.
    const char *code;
};

// Tried in order; the first match replaces the token. "tib" has no row.
const alias_pair k_alias[] = {
    {"chn", "chi"},   {"zho", "chi"},     {"zh-cn", "chi"}, {"zh-hans", "chi"},
    {"zh_cn", "chi"}, {"zh-tw", "zht"},   {"zh-hant", "zht"}, {"zh_tw", "zht"},
    {"zh-hk", "zht"}, {"pt-br", "pob"},   {"pt_br", "pob"}, {"pt-pt", "por"},
    {"ron", "rum"},   {"nld", "dut"},     {"deu", "ger"},   {"fra", "fre"},
    {"ces", "cze"},   {"sqi", "alb"},     {"hye", "arm"},   {"eus", "baq"},
    {"mya", "bur"},   {"kat", "geo"},     {"gre", "ell"},   {"isl", "ice"},
    {"mkd", "mac"},   {"msa", "may"},     {"fas", "per"},   {"slk", "slo"},
    {"srp", "scc"},   {"bod", "tib"},
};

// Codes that Shooter counts as Chinese.
const char *const k_zh[] = {
    "chn", "chi", "zh", "zht", "zhe", "zt", "ze", "zho", "zh-cn", "zh-tw", "zh-hans", "zh-hant",
};

// Rows whose REST code or tag is not their 2-letter code.
struct regional {
    const char *iso6392;
    const char *rest;
    const char *tag;
};
const regional k_regional[] = {
    {"chi", "zh-cn", "zh-CN"}, {"zht", "zh-tw", "zh-TW"}, {"zhe", "ze", "ze"},
    {"pob", "pt-br", "pt-BR"}, {"por", "pt-pt", "pt"},
};

// The special forms of a valid row, or nullptr when its 2-letter code serves as both REST code and
// tag.
const regional *regional_of(int row)
{
    for (const regional &r : k_regional)
        if (std::strcmp(r.iso6392, lvsf_lang_table[row].iso6392) == 0)
            return &r;
    return nullptr;
}

constexpr size_t LANGBUF = 512;
// One pair per thread: the providers of a search convert their lists at once.
thread_local char g_langbuf[LANGBUF];
// Separate from g_langbuf, so that a thread can hold an XML-RPC list and a REST list at the same
// time.
thread_local char g_restbuf[LANGBUF];

bool valid_row(int index)
{
    // As unsigned, a negative index becomes a very large number, so one comparison rejects both
    // ends.
    return static_cast<unsigned>(index) < static_cast<unsigned>(lvsf_lang_rows);
}

// Copies at most max characters of s up to the next comma into tok (max + 1
// bytes); returns the position after the piece (at its comma or the end).
const char *take_piece(const char *s, char *tok, size_t max)
{
    size_t n = 0;
    // The scan goes on to the comma even when tok is full; otherwise the tail of an overlong item
    // would be read as an item of its own.
    for (; *s && *s != ','; s++)
        if (n < max)
            tok[n++] = *s;
    tok[n] = '\0';
    return s;
}

// The SubDL code of a row into code (16 bytes).
void subdl_code(int row, char *code)
{
    const char *c = lvsf_lang_table[row].iso6392;
    if (std::strcmp(c, "zhe") == 0) {
        std::strcpy(code, "ZH_BG");
        return;
    }
    if (std::strcmp(c, "pob") == 0) {
        std::strcpy(code, "BR_PT");
        return;
    }
    if (std::strcmp(c, "zht") == 0) {
        std::strcpy(code, "ZH");
        return;
    }
    // The other rows use their 2-letter code in capitals: "pt" gives "PT". The chi row gives "ZH"
    // this way, the same as zht above, so a list with both yields a single "ZH" once
    // lvsf_lang_list drops duplicates.
    const char *s = lvsf_lang_table[row].iso6391;
    size_t n = 0;
    for (; s[n] && n < 15; n++)
        code[n] = s[n] >= 'a' && s[n] <= 'z' ? static_cast<char>(s[n] - 'a' + 'A') : s[n];
    code[n] = '\0';
}

// The SubDL code of every row, made once.
struct subdl_codes {
    char of_row[lvsf_lang_rows][16];
};
const subdl_codes &all_subdl_codes()
{
    // A local static is initialized once even when several threads arrive together, and is only
    // read afterwards.
    static const subdl_codes codes = [] {
        subdl_codes c{};
        for (int i = 0; i < lvsf_lang_rows; i++)
            subdl_code(i, c.of_row[i]);
        return c;
    }();
    return codes;
}

// True when code stands in the comma list out as a whole item.
bool has_item(const char *out, const char *code)
{
    size_t n = std::strlen(code);
    for (const char *p = out; *p;) {
        const char *end = std::strchr(p, ',');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Lengths are compared as well as bytes, so "pt" is not found inside "pt-br".
        if (len == n && std::memcmp(p, code, n) == 0)
            return true;
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

// The caller must have made sure that the code, a comma and the terminator fit; nothing is checked
// here. The comma is left out for the first item, when used is 0.
void append(char *out, size_t used, const char *code, size_t len)
{
    if (used > 0)
        out[used++] = ',';
    std::memcpy(out + used, code, len);
    out[used + len] = '\0';
}

// Row of a code or an alias, or -1.
int find_code(const char *tok)
{
    const char *want = tok;
    // Aliases come before the table: "gre" becomes "ell" and then finds Greek, and "zh-tw" becomes
    // "zht".
    for (const alias_pair &a : k_alias) {
        if (lvsf_ci_eq(tok, a.alias)) {
            want = a.code;
            break;
        }
    }
    for (int i = 0; i < lvsf_lang_rows; i++)
        if (lvsf_ci_eq(want, lvsf_lang_table[i].iso6392) || lvsf_ci_eq(want, lvsf_lang_table[i].iso6391))
            return i;
    return -1;
}

// Whether tok carries a subtag (a region or a script) after '-' or '_'.
bool has_subtag(const char *tok)
{
    return std::strpbrk(tok, "-_") != nullptr;
}

// Row of a tag (at most 31 bytes) as the table and the aliases hold it
// (pt-BR, zh-Hant), else of the tag without its last subtag, down to the
// primary language: en-US is English, zh-Hant-TW Chinese (traditional).
int find_tag(const char *tok)
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "%s", tok);
    for (;;) {
        int row = find_code(tag);
        if (row >= 0)
            return row;
        char *cut = nullptr;
        for (char *p = tag; *p; p++)
            if (*p == '-' || *p == '_')
                cut = p;
        // Stops when no separator is left, or when only a leading one is, as in "-us", where
        // cutting would leave an empty tag. Otherwise each round shortens the tag, so the loop
        // ends.
        if (!cut || cut == tag)
            return -1;
        *cut = '\0';
    }
}

// The word of code (its leading spaces skipped, up to the next space; at
// most 15 bytes) into word.
void first_word(const char *code, char (&word)[16])
{
    while (*code == ' ')
        code++;
    size_t n = 0;
    // One byte is kept for the terminator; a longer word is cut, not rejected.
    for (; code[n] && code[n] != ' ' && n < sizeof word - 1; n++)
        word[n] = code[n];
    word[n] = '\0';
}

} // namespace

int lvsf_lang_find(const char *code)
{
    if (!code || !*code)
        return -1;
    char word[16];
    first_word(code, word);
    return find_code(word);
}

const char *lvsf_rest_code(int index)
{
    if (!valid_row(index))
        return "";
    const regional *r = regional_of(index);
    return r ? r->rest : lvsf_lang_table[index].iso6391;
}

namespace {

// Row of a code in any provider's form (as lvsf_lang_find, or a SubDL code), or -1.
int provider_code_row(const char *code)
{
    // The ordinary codes win, so "ZH" is simplified Chinese although zht has the same SubDL code.
    // The loop after it adds the forms the table and aliases lack, such as "BR_PT" and "ZH_BG".
    // The code must not be null, since the loop compares it directly.
    int row = lvsf_lang_find(code);
    const subdl_codes &subdl = all_subdl_codes();
    for (int i = 0; i < lvsf_lang_rows && row < 0; i++)
        if (lvsf_ci_eq(code, subdl.of_row[i]))
            row = i;
    return row;
}

const char *row_tag(int row)
{
    if (row < 0)
        return "und";
    const regional *r = regional_of(row);
    return r ? r->tag : lvsf_lang_table[row].iso6391;
}

// Row whose English name is text, else whose name before " (" is (Chinese:
// the first such row, simplified), or -1.
int name_row(const char *text)
{
    // Whole names are tried over the full table first, so "portuguese" finds its own row before
    // "Portuguese (BR)" can match by its first part.
    for (int i = 0; i < lvsf_lang_rows; i++)
        if (lvsf_ci_eq(text, lvsf_lang_table[i].name))
            return i;
    const size_t n = std::strlen(text);
    for (int i = 0; i < lvsf_lang_rows; i++) {
        const char *name = lvsf_lang_table[i].name;
        const char *paren = std::strstr(name, " (");
        // The text must be exactly as long as the part before the bracket: "chinese" has 7
        // characters and so has "Chinese" in "Chinese (simplified)", while "chin" finds nothing.
        if (paren && static_cast<size_t>(paren - name) == n && lvsf_ci_prefix(name, text))
            return i;
    }
    return -1;
}

} // namespace

const char *lvsf_lang_tag(const char *code)
{
    // A comma means a list, and a list has no single tag.
    if (!code || std::strchr(code, ','))
        return "und";
    return row_tag(provider_code_row(code));
}

const char *lvsf_lang_user_tag(const char *text)
{
    if (!text)
        return "und";
    while (*text == ' ' || *text == '\t')
        text++;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        n--;
    char code[32];
    // Text of 32 bytes or more is refused rather than cut, because a cut text could match a
    // different language.
    if (n == 0 || n >= sizeof code || std::memchr(text, ',', n))
        return "und";
    std::memcpy(code, text, n);
    code[n] = '\0';
    // Text with a space inside can only be a name. As a code it would be read up to the space, and
    // "no idea" would turn into Norwegian.
    int row = std::strchr(code, ' ') ? -1 : provider_code_row(code);
    if (row < 0 && !std::strchr(code, ' ') && has_subtag(code))
        row = find_tag(code);
    if (row < 0)
        row = name_row(code);
    return row_tag(row);
}

void lvsf_lang_list(const char *list, int form, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (!list)
        return;
    size_t used = 0;
    for (const char *p = list; *p;) {
        while (*p == ' ')
            p++;
        char tok[32];
        const char *next = take_piece(p, tok, sizeof tok - 1);
        // The position moves on before any of the skips below, so an empty or unknown item cannot
        // stall the loop.
        p = *next ? next + 1 : next;
        if (!tok[0])
            continue;
        char word[16];
        first_word(tok, word);
        int row = find_tag(word);
        if (row < 0)
            continue;
        char scratch[16];
        const char *code = lvsf_lang_table[row].iso6392;
        if (form == LVSF_LANG_REST) {
            code = lvsf_rest_code(row);
        } else if (form == LVSF_LANG_SUBDL) {
            subdl_code(row, scratch);
            code = scratch;
        }
        // Compared in the target form, so two different rows that share a code there count as
        // duplicates.
        if (has_item(out, code))
            continue;
        size_t len = std::strlen(code);
        // The 2 stands for a comma and the terminator. With size 8, "en" passes (0+2+2) and "fr"
        // passes (2+2+2), giving "en,fr"; a third code fails (5+2+2). The list ends there, so a
        // shorter code further on does not slip in out of order.
        if (used + len + 2 >= size)
            return;
        append(out, used, code, len);
        used = std::strlen(out);
    }
}

const char *lvsf_osdb_lang(const char *list)
{
    g_langbuf[0] = '\0';
    if (!list)
        return g_langbuf;
    size_t used = 0;
    const char *p = list;
    for (;;) {
        while (*p == ' ')
            p++;
        char tok[32];
        const char *next = take_piece(p, tok, sizeof tok - 1);
        tok[std::strcspn(tok, " ")] = '\0'; // a code ends at a space, as lvsf_lang_find reads it
        const char *code = nullptr;
        if (lvsf_ci_eq(tok, "chn")) {
            // An item without a subtag is compared with the table's two code columns only, so this
            // alias needs a case of its own. Items with a subtag go through find_tag: "pt-br,en"
            // becomes "pob,eng".
            code = "chi";
        } else if (has_subtag(tok)) {
            int row = find_tag(tok);
            code = row >= 0 ? lvsf_lang_table[row].iso6392 : nullptr;
        } else {
            for (int i = 0; i < lvsf_lang_rows && !code; i++)
                if (lvsf_ci_eq(tok, lvsf_lang_table[i].iso6391) || lvsf_ci_eq(tok, lvsf_lang_table[i].iso6392))
                    code = lvsf_lang_table[i].iso6392;
        }
        if (code) {
            size_t len = std::strlen(code);
            if (used + len + 2 > LANGBUF - 1)
                break;
            append(g_langbuf, used, code, len);
            used = std::strlen(g_langbuf);
        }
        // At the end of the text there is no comma to step over; moving on would read past the
        // terminator.
        if (!*next)
            break;
        p = next + 1;
    }
    return g_langbuf;
}

const char *lvsf_shooter_lang(const char *list)
{
    if (!list || !*list)
        return "eng";
    char first[16];
    take_piece(list, first, sizeof first - 1);
    // Plain codes are compared with k_zh directly; a row is looked up only for a tag, whose
    // 3-letter code is then compared with the same list.
    int row = has_subtag(first) ? find_tag(first) : -1; // zh-SG: Chinese
    for (const char *zh : k_zh)
        if (lvsf_ci_eq(first, zh) || (row >= 0 && lvsf_ci_eq(lvsf_lang_table[row].iso6392, zh)))
            return "chn";
    return "eng";
}

const lvsf_lang *lvsf_lang_row(int index)
{
    return valid_row(index) ? &lvsf_lang_table[index] : nullptr;
}

const char *lvsf_rest_lang(const char *list)
{
    lvsf_lang_list(list, LVSF_LANG_REST, g_restbuf, sizeof g_restbuf);
    return g_restbuf;
}
