// Exports: the language table and the conversions of language lists.
#include "base/lvsf_lang.h"
#include "lvsubfetch.h"

namespace {

// One column of the table's row index, "" outside the table.
const char *column(int index, const char *lvsf_lang::*field)
{
    const lvsf_lang *row = lvsf_lang_row(index);
    return row ? row->*field : "";
}

} // namespace

extern "C" {

LVSUBFETCH_API int lvsubfetch_lang_count(void) noexcept
{
    return lvsf_lang_rows;
}

LVSUBFETCH_API const char *lvsubfetch_lang_iso6392(int index) noexcept
{
    return column(index, &lvsf_lang::iso6392);
}

LVSUBFETCH_API const char *lvsubfetch_lang_iso6391(int index) noexcept
{
    return column(index, &lvsf_lang::iso6391);
}

LVSUBFETCH_API const char *lvsubfetch_lang_name(int index) noexcept
{
    return column(index, &lvsf_lang::name);
}

LVSUBFETCH_API const char *lvsubfetch_lang_to_osdb(const char *list) noexcept
{
    return lvsf_osdb_lang(list);
}

LVSUBFETCH_API const char *lvsubfetch_lang_to_rest(const char *list) noexcept
{
    return lvsf_rest_lang(list);
}

LVSUBFETCH_API const char *lvsubfetch_lang_tag(const char *code) noexcept
{
    return lvsf_lang_user_tag(code);
}

} // extern "C"
