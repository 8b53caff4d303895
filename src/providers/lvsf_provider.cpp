/*
 * Carries out one exchange with a provider's service and turns its outcome into an error text, a
 * provider status and a return code. lvsf_fetch_answer sends the request; an unaccepted status
 * goes through lvsf_answer_fail to lvsf_http_fail, while an accepted answer is left to the
 * provider's own reader, whose verdict lvsf_found_code and lvsf_reader_outcome translate.
 * lvsf_url_download joins the exchange to lvsf_attach, which takes over the body buffer in success
 * and failure alike.
 */
#include "providers/lvsf_provider.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_results.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "transport/lvsf_http.h"

namespace {

constexpr size_t k_nag_max = 4096;
// One marker is enough, found anywhere in the text and in any letter case.
const char *const k_nag_markers[] = {"osdb.link/vip", "OpenSubtitles.org VIP"};

const char *const k_sub_ext[] = {LVSF_SUBTITLE_EXTS};

// A refusal's own words, for the provider's message: the "message" string of
// a JSON object body as "<what>: HTTP <code>: <message>" (control bytes as
// spaces, trailing blanks dropped); nothing for any other body. Read from
// the body redacted, so that no copy of it holds a secret.
void show_service_text(const char *what, int64_t code, const char *body)
{
    if (!body || !*body)
        return;
    const lvsf_owned clean(lvsf_redact(body, std::strlen(body)));
    try {
        lvsf_jdoc doc;
        // A failed redaction leaves clean null, so it is tested before strlen reads it.
        if (!clean || !lvsf_json_parse(doc, clean.get(), std::strlen(clean.get())) || !doc.IsObject())
            return;
        const lvsf_jval *text = lvsf_jget(&doc, "message");
        if (!text || !text->IsString())
            return;
        std::string words;
        // Compared as unsigned: where char is signed, the bytes of a multi-byte UTF-8 character
        // would be negative and turn into spaces.
        for (char c : std::string_view(text->GetString(), text->GetStringLength()))
            words += static_cast<unsigned char>(c) < 32 ? ' ' : c;
        while (!words.empty() && words.back() == ' ')
            words.pop_back();
        // For what "osdb-rest login", code 401 and message "Bad login\n" this shows "osdb-rest
        // login: HTTP 401: Bad login". A message of blanks alone shows nothing.
        if (!words.empty())
            lvsf_set_err_shown(std::string(what) + ": HTTP " + std::to_string(code) + ": " + words);
    } catch (const std::bad_alloc &) {
        // The last error is shown instead.
    }
}

} // namespace

int lvsf_http_fail(unsigned provider, const char *what, int64_t code, const char *body,
                   bool blank_controls)
{
    // The excerpt is cut from the body redacted as a whole: a secret of any
    // length, or one repeated, is masked wherever the cut falls.
    constexpr size_t k_excerpt = 159;
    char excerpt[k_excerpt + 1] = "";
    const char *sep = "";
    if (body && *body) {
        char *clean = lvsf_redact(body, std::strlen(body), k_excerpt);
        size_t n = 0;
        // Stops at the end of the text or after 159 bytes, so n is at most 159 and the terminator
        // below still fits.
        for (; clean && n < k_excerpt && clean[n]; n++) {
            unsigned char c = static_cast<unsigned char>(clean[n]);
            excerpt[n] = c == '\r' || c == '\n' || (blank_controls && c < 32) ? ' ' : clean[n];
        }
        excerpt[n] = '\0';
        std::free(clean);
        sep = ": ";
    }
    lvsf_set_err("%s: HTTP %ld%s%s", what, static_cast<long>(code), sep, excerpt);
    // Comes after lvsf_set_err, whose message stands when the body has no readable words of its
    // own.
    show_service_text(what, code, body);
    // The code decides whom the caller blames: these three mean refused access, 404 a working
    // service without the item, and whatever is left, such as 429 or 500, a service that is down.
    if (code == 401 || code == 403 || code == 406) {
        lvsf_set_status(provider, LVSF_ST_RESTRICTED);
        return LVSF_ERR_RESTRICTED;
    }
    if (code == 404) {
        lvsf_set_status(provider, LVSF_ST_EMPTY);
        return LVSF_ERR_NOT_FOUND;
    }
    lvsf_set_status(provider, LVSF_ST_DOWN);
    return LVSF_ERR_HTTP;
}

lvsf_found lvsf_reader_oom(unsigned provider)
{
    lvsf_set_err("%s: out of memory", lvsf_provider_name(provider));
    return lvsf_found::out_of_memory;
}

int lvsf_fetch_answer(const lvsf_fetch &f, const lvsf_req &req, lvsf_resp *resp)
{
    int rc = lvsf_send(static_cast<int>(f.provider), &req, resp);
    if (rc != 0) {
        // Other send errors come back as they are, without touching the provider's status.
        if (rc == LVSF_ERR_TRANSPORT)
            lvsf_transport_failed(f.provider);
        return rc;
    }
    // A passes of 0 adds no status. With passes 401, a 401 comes back as 0 like a 200, and the
    // caller must look at resp->status itself.
    if (lvsf_status_ok(resp->status) || (f.passes && resp->status == f.passes))
        return 0;
    // The message is cut from the body, so the response is freed only after this call.
    rc = lvsf_answer_fail(f, *resp);
    lvsf_resp_free(resp);
    return rc;
}

void lvsf_transport_failed(unsigned provider)
{
    if (lvsf_deadline_left() == 0)
        lvsf_note_cut_off(provider);
    else
        lvsf_set_status(provider, LVSF_ST_DOWN);
}

int lvsf_answer_fail(const lvsf_fetch &f, lvsf_resp &resp)
{
    // A NUL is never part of a secret: made a space in place, so that it does
    // not end the body; the other control bytes are blanked after redaction,
    // so that a secret holding one is still found.
    if (f.blank_controls)
        for (size_t i = 0; i < resp.body_len; i++)
            if (resp.body[i] == '\0')
                resp.body[i] = ' ';
    return lvsf_http_fail(f.provider, f.what, resp.status, resp.body, f.blank_controls);
}

int lvsf_found_code(lvsf_found found, bool search)
{
    // There is no default: out_of_memory breaks out to the return below the switch. Only nothing
    // depends on search.
    switch (found) {
    case lvsf_found::ok:
        return LVSF_OK;
    case lvsf_found::unreadable:
        return LVSF_ERR_PARSE;
    case lvsf_found::nothing:
        return search ? LVSF_ERR_NOT_FOUND : LVSF_ERR_EMPTY;
    case lvsf_found::refused:
        return LVSF_ERR_RESTRICTED;
    case lvsf_found::failed:
        return LVSF_ERR_HTTP;
    case lvsf_found::out_of_memory:
        break;
    }
    return LVSF_ERR_OOM;
}

int lvsf_reader_outcome(unsigned provider, lvsf_found found)
{
    switch (found) {
    case lvsf_found::ok:
        lvsf_set_status(provider, LVSF_ST_WORKING);
        break;
    case lvsf_found::unreadable:
        lvsf_set_status(provider, LVSF_ST_PARSED_NOTHING);
        break;
    case lvsf_found::nothing:
        lvsf_set_status(provider, LVSF_ST_EMPTY);
        break;
    case lvsf_found::refused:
        lvsf_set_status(provider, LVSF_ST_RESTRICTED);
        break;
    case lvsf_found::failed:
        lvsf_set_status(provider, LVSF_ST_DOWN);
        break;
    // Running out of memory says nothing about the service, so the provider keeps its status.
    case lvsf_found::out_of_memory:
        break;
    }
    return lvsf_found_code(found, true);
}

int lvsf_known_sub_ext(const char *text)
{
    if (!text)
        return 0;
    for (const char *e : k_sub_ext)
        if (lvsf_ci_eq(text, e))
            return 1;
    return 0;
}

int lvsf_name_sub_ext(const char *name, char *out, size_t size)
{
    const char *dot = std::strrchr(name, '.');
    // Checked before the first write, which keeps out untouched on a 0 return. The dot belongs to
    // the extension, so the known list holds it too.
    if (!dot || !lvsf_known_sub_ext(dot))
        return 0;
    size_t n = 0;
    // Leaves room for the terminator, so size must be at least 1. "Movie.SRT" with a size of 16
    // gives ".srt".
    for (; n + 1 < size && dot[n]; n++)
        out[n] = lvsf_lower(dot[n]);
    out[n] = '\0';
    return 1;
}

int lvsf_is_vip_nag(const char *data, size_t len)
{
    // This limit also keeps the copy below within text.
    if (!data || len > k_nag_max)
        return 0;
    // The data comes with a length, while the marker search takes a terminated string, hence the
    // copy.
    char text[k_nag_max + 1];
    std::memcpy(text, data, len);
    text[len] = '\0';
    for (const char *marker : k_nag_markers)
        if (lvsf_ci_contains(text, marker))
            return 1;
    return 0;
}

int lvsf_url_download(int provider, lvsf_result *r)
{
    const char *name = lvsf_provider_name(static_cast<unsigned>(provider));
    if (!r->url || !*r->url) {
        lvsf_set_err("%s: result has no download URL", name);
        return LVSF_ERR_INVALID_ARG;
    }
    lvsf_req req{};
    req.url = r->url;
    req.max_body = LVSF_16MIB + 1;
    req.follow_redirects = 1;
    req.decode_body = 1;
    const std::string what = std::string(name) + " download";
    lvsf_resp resp;
    int rc = lvsf_fetch_answer({static_cast<unsigned>(provider), what.c_str()}, req, &resp);
    // On failure resp is already empty, so there is nothing to free here.
    if (rc)
        return rc;
    // A cut body is one byte over 16 MiB: the size check refuses it.
    size_t len = 0;
    // The buffer leaves resp here and belongs to lvsf_attach, which stores it in r or frees it.
    char *body = lvsf_resp_take_body(&resp, &len);
    return lvsf_attach(r, body, len, what.c_str(), true);
}

int lvsf_attach(lvsf_result *r, char *data, size_t len, const char *what, bool nag)
{
    int rc = LVSF_OK;
    // Without what, even an empty buffer is attached unchecked. The checks run in order and the
    // first that matches names the error.
    if (what && len == 0) {
        lvsf_set_err("%s: empty body", what);
        rc = LVSF_ERR_EMPTY;
    } else if (what && len > LVSF_16MIB) {
        lvsf_set_err("%s: body over 16 MiB", what);
        rc = LVSF_ERR_PARSE;
    } else if (what && nag && lvsf_is_vip_nag(data, len)) {
        lvsf_set_err("%s: the VIP-membership placeholder, not the subtitle", what);
        rc = LVSF_ERR_RESTRICTED;
    }
    if (rc != LVSF_OK) {
        // The caller gave data away with the call and must not use it after a failure either.
        std::free(data);
        return rc;
    }
    // The old bytes go only now that the new ones have passed, so a failed download keeps what r
    // held.
    std::free(r->data);
    r->data = data;
    r->data_len = len;
    r->downloaded = 1;
    return LVSF_OK;
}
