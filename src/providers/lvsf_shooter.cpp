/*
 * Searches Shooter by file hash and later fetches the body behind a chosen result. A search sends
 * a form request for one language, and the JSON answer goes through lvsf_shooter_parse into
 * add_files, which appends to the program's result list. An answer without usable files travels as
 * LVSF_ERR_EMPTY between the helpers, which is what permits a second request in Chinese; callers
 * see LVSF_ERR_NOT_FOUND instead. Download needs nothing but the link stored in the result.
 */
#include "providers/lvsf_shooter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

// Byte limits for the parts of a result name: 400 of description, 21 of extension with its dot and
// the NUL make 422, which fits the 512-byte buffer in add_files.
constexpr size_t k_desc_max = 400;
constexpr size_t k_ext_max = 20;

// ".ext" from a Shooter "Ext" value (at most 21 bytes), or "".
void ext_text(const char *ext, char *out, size_t size)
{
    // Without this test a missing extension would be dereferenced, and an empty one would come out
    // as a lone dot.
    if (!ext || !*ext) {
        out[0] = '\0';
        return;
    }
    // "srt" becomes ".srt" and ".ass" stays as it is; the longest outcome, dot and NUL included,
    // takes 22 of the caller's 24 bytes.
    int n = static_cast<int>(lvsf_utf8_cut(ext, k_ext_max));
    std::snprintf(out, size, "%s%.*s", ext[0] == '.' ? "" : ".", n, ext);
}

// One request in one language; ERR_EMPTY when the service has nothing.
int shooter_query(const char *hash, const char *lang)
{
    lvsf_sb sb{};
    lvsf_sb_puts(&sb, "filehash=");
    lvsf_sb_urlenc(&sb, hash);
    lvsf_sb_puts(&sb, "&format=json&lang=");
    lvsf_sb_urlenc(&sb, lang);
    char *form = lvsf_sb_take(&sb);
    if (!form)
        return LVSF_ERR_OOM;

    lvsf_req req =
        lvsf_plain_req(lvsf_host(LVSF_P_SHOOTER), form, "application/x-www-form-urlencoded");
    lvsf_resp resp;
    int rc = lvsf_fetch_answer({LVSF_P_SHOOTER, "shooter"}, req, &resp);
    // Freed before rc is looked at, so the error returns below need no cleanup of their own.
    std::free(form);
    // A request that could not be sent at all (no transport, no memory) leaves
    // the provider not queried, also after the first language's answer.
    if (rc == LVSF_ERR_NO_IO || rc == LVSF_ERR_OOM)
        lvsf_set_status(LVSF_P_SHOOTER, LVSF_ST_NOT_QUERIED);
    if (rc != 0)
        return rc;
    // Releases the response when the function returns, so the body stays valid while the parser
    // reads it.
    lvsf_resp_hold hold(&resp, lvsf_resp_free);
    rc = lvsf_reader_outcome(LVSF_P_SHOOTER, lvsf_shooter_parse(resp.body, resp.body_len));
    return rc == LVSF_ERR_NOT_FOUND ? LVSF_ERR_EMPTY : rc; // empty: the caller may retry in Chinese
}

// Adds the results of one parsed answer.
lvsf_found add_files(const lvsf_jval &root)
{
    int number = 0, usable = 0;
    for (const lvsf_jval &entry : root.GetArray()) {
        if (!entry.IsObject() || entry.MemberCount() == 0)
            continue;
        const char *desc = lvsf_jstr(&entry, "Desc");
        const lvsf_jval *files = lvsf_jarr(&entry, "Files");
        if (!files || files->Empty())
            continue;
        for (const lvsf_jval &file : files->GetArray()) {
            if (!file.IsObject() || file.MemberCount() == 0)
                continue;
            const char *link = lvsf_jstr(&file, "Link");
            if (!link || !*link)
                continue;
            // A null result ends this entry's files only; the outer loop goes on, and results
            // added earlier still count.
            lvsf_result *r = lvsf_add_result(LVSF_P_SHOOTER);
            if (!r)
                break;
            // Counts files with a description too, so an unnamed second file with extension "srt"
            // becomes "shooter-2.srt".
            number++;
            char ext[24];
            ext_text(lvsf_jstr(&file, "Ext"), ext, sizeof ext);
            char name[512];
            if (desc && *desc)
                std::snprintf(name, sizeof name, "%.*s%s",
                              static_cast<int>(lvsf_utf8_cut(desc, k_desc_max)), desc, ext);
            else
                std::snprintf(name, sizeof name, "shooter-%d%s", number, ext);
            r->filename = lvsf_strdup(name);
            // Empty text, not null, because the check below takes a null field for a failed copy.
            r->language = lvsf_strdup("");
            r->ext = lvsf_strdup(ext);
            r->id = lvsf_strdup(link);
            r->link = lvsf_strdup(link);
            r->match_method = LVSF_MATCH_HASH;
            if (!r->filename || !r->language || !r->ext || !r->id || !r->link)
                return lvsf_found::out_of_memory;
            usable++;
        }
    }
    // Reached for an empty array as well as for entries without links; both count as nothing
    // found, not as an unreadable answer.
    if (usable == 0) {
        lvsf_set_err("shooter: JSON array had no downloadable files");
        return lvsf_found::nothing;
    }
    return lvsf_found::ok;
}

} // namespace

int lvsf_shooter_search(const char *hash, const char *languages)
{
    const char *lang = lvsf_shooter_lang(languages);
    int rc = shooter_query(hash, lang);
    // Success and real failures are both final here; only an empty answer goes on to the fallback.
    if (rc != LVSF_ERR_EMPTY)
        return rc;
    if (std::strcmp(lang, "eng") != 0)
        return LVSF_ERR_NOT_FOUND;
    rc = shooter_query(hash, "chn");
    return rc == LVSF_ERR_EMPTY ? LVSF_ERR_NOT_FOUND : rc;
}

lvsf_found lvsf_shooter_parse(const char *body, size_t len)
{
    if (!body)
        return lvsf_found::unreadable;
    // Tested before parsing, because a single byte would otherwise end as unreadable and stop the
    // Chinese retry.
    if (len == 1) {
        lvsf_set_err("shooter: 1-byte response (no subtitles for this hash)");
        return lvsf_found::nothing;
    }
    lvsf_found rc = lvsf_reader_guard(LVSF_P_SHOOTER, [&] {
        lvsf_jdoc doc;
        if (!lvsf_json_parse(doc, body, len)) {
            lvsf_set_err("shooter: response is not JSON (%zu bytes)", len);
            return lvsf_found::unreadable;
        }
        // add_files calls GetArray on the root without a check, so other JSON types must be turned
        // away here.
        if (!doc.IsArray()) {
            lvsf_set_err("shooter: response JSON is not an array");
            return lvsf_found::unreadable;
        }
        return add_files(doc);
    });
    return rc == lvsf_found::out_of_memory ? lvsf_reader_oom(LVSF_P_SHOOTER) : rc;
}

int lvsf_shooter_download(lvsf_result *r)
{
    if (!r || !r->link || !*r->link) {
        lvsf_set_err("shooter: result has no link");
        return LVSF_ERR_INVALID_ARG;
    }
    lvsf_req req = lvsf_plain_req(r->link, nullptr, nullptr);
    req.decode_body = 1;
    lvsf_resp resp;
    int rc = lvsf_fetch_answer({LVSF_P_SHOOTER, "shooter download"}, req, &resp);
    if (rc != 0)
        return rc;
    size_t len = 0;
    // The body now belongs to this function, which must free it or hand it to lvsf_attach on each
    // path.
    char *body = lvsf_resp_take_body(&resp, &len);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(body);
    // Detects a byte order mark with almost nothing after it. In little-endian UTF-16 "1" is 31
    // 00, so a copy that stops at NUL keeps FF FE 31, three bytes; in big-endian it is 00 31,
    // which leaves just FE FF. Testing the length first also keeps b[0] and b[1] inside the body.
    if ((len == 2 || len == 3) &&
        ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        std::free(body);
        lvsf_set_err("shooter download: UTF-16 body truncated by the NUL-terminated tavrin_io vtable");
        return LVSF_ERR_PARSE;
    }
    return lvsf_attach(r, body, len, "shooter download");
}

namespace {

int search_by_request(const lvsf_query &q)
{
    return lvsf_shooter_search(q.hash_shooter, q.lang);
}

} // namespace

// The condition guarantees a non-null hash, which search_by_request passes on unchecked.
const lvsf_provider_desc lvsf_shooter_row = {
    LVSF_P_SHOOTER, [](const lvsf_query &q) { return q.hash_shooter != nullptr; },
    lvsf_reported<search_by_request>, lvsf_shooter_download, nullptr};
