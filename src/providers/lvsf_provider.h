// The provider kit: what the providers share. A provider's row, the
// exchange with a service and the reading of its answer, the HTTP-failure
// message, the reader outcome, the download of a direct URL, the subtitle
// extensions and the placeholder check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "base/lvsf_outcome.h"
#include "transport/lvsf_http.h"

struct lvsf_query;
struct lvsf_result;

// A provider's row, defined by its unit and listed in the provider table
// (providers/lvsf_providers).
struct lvsf_provider_desc {
    unsigned bit;
    // Whether the request holds what the provider searches by; with
    // can_search none, the provider is not searched by request.
    bool (*can_search)(const lvsf_query &q);
    // Searches with the request into an outcome of its own, touching no
    // shared state: its results, statuses, HTTP codes, last error and code.
    void (*search)(const lvsf_query &q, lvsf_outcome &out);
    // Attaches the file of one of its results; none when results come with
    // their data.
    int (*download)(lvsf_result *r);
    // Forgets the provider's session; none when it keeps none.
    void (*reset)();
};

// A row's search: a search by request (an lvsf_error code) reported into out.
template <int (*Search)(const lvsf_query &)>
void lvsf_reported(const lvsf_query &q, lvsf_outcome &out)
{
    lvsf_report(out, [&] { return Search(q); });
}

// One exchange of a provider with its service.
struct lvsf_fetch {
    unsigned provider;
    const char *what;            // the subject of the HTTP-failure message
    bool blank_controls = false; // every control byte of the excerpt shown as a space
    int64_t passes = 0;          // a status outside 2xx given back as an answer
};

// Sends req: a transport failure marks the provider down (unless the search
// deadline cut it off: see lvsf_transport_failed), and a status outside 2xx
// other than f.passes becomes the HTTP-failure message. 0 with the answer in
// *resp (the caller frees it), else the code with *resp empty.
int lvsf_fetch_answer(const lvsf_fetch &f, const lvsf_req &req, lvsf_resp *resp);
// The status a transport failure leaves: down, except for an exchange the
// search deadline (or a cancel) refused or cut off, which leaves the
// provider's status and HTTP code as they were and marks it cut off; the
// search then counts it not-queried unless it found something.
void lvsf_transport_failed(unsigned provider);
// The HTTP-failure message and code of an answer with an unaccepted status.
int lvsf_answer_fail(const lvsf_fetch &f, lvsf_resp &resp);

// What a reader found in an answer.
enum class lvsf_found {
    ok,            // read: results added, or the value taken
    unreadable,    // not an answer of the expected shape
    nothing,       // readable, but nothing usable in it
    refused,       // the service refused the request
    failed,        // the service answered with a failure of its own
    out_of_memory,
};

// The public code of what a reader found: nothing is LVSF_ERR_NOT_FOUND in a
// search and LVSF_ERR_EMPTY in a download.
int lvsf_found_code(lvsf_found found, bool search);

// An unaccepted HTTP status: message "%s: HTTP %ld%s%s", provider status, code.
// The excerpt of the body shows CR and LF as spaces, or with blank_controls
// every control byte.
int lvsf_http_fail(unsigned provider, const char *what, int64_t code, const char *body,
                   bool blank_controls = false);
// What a search answer's reader found, as the provider's status and the
// search's code.
int lvsf_reader_outcome(unsigned provider, lvsf_found found);
// Sets "<provider>: out of memory" and gives lvsf_found::out_of_memory.
lvsf_found lvsf_reader_oom(unsigned provider);
// Runs a reader, turning an allocation failure inside it into the message
// "<provider>: out of memory".
template <class Read>
lvsf_found lvsf_reader_guard(unsigned provider, Read &&read)
{
    try {
        return read();
    } catch (const std::bad_alloc &) {
        return lvsf_reader_oom(provider);
    }
}

// Attaches downloaded bytes (malloc'd, a NUL after the len bytes) to r, which
// owns them from then on; the bytes r held go. With what, the bytes are
// checked first: empty is "<what>: empty body" (LVSF_ERR_EMPTY), over 16 MiB
// "<what>: body over 16 MiB" (LVSF_ERR_PARSE) and, with nag, the VIP
// placeholder "<what>: the VIP-membership placeholder, not the subtitle"
// (LVSF_ERR_RESTRICTED); a failed check frees data and leaves r as it was.
int lvsf_attach(lvsf_result *r, char *data, size_t len, const char *what = nullptr,
                bool nag = false);

// Fetches r->url under the given provider bit and attaches the bytes to r
// (data, data_len, downloaded). On failure r is left as it was.
int lvsf_url_download(int provider, lvsf_result *r);

// 1 when text is one of the known subtitle extensions (".srt", ...), case ignored.
int lvsf_known_sub_ext(const char *text);
// 1 and the lowered extension (from the last ".") in out when name ends in a
// known subtitle extension, else 0 with out untouched.
int lvsf_name_sub_ext(const char *name, char *out, size_t size);

// 1 when a downloaded text of at most 4096 bytes is the service's
// VIP-membership placeholder instead of a subtitle, else 0.
int lvsf_is_vip_nag(const char *data, size_t len);

// lvsf_fetch_answer, then read(body, len) as the provider's reader outcome.
template <class Read>
int lvsf_fetch_and_read(const lvsf_fetch &f, const lvsf_req &req, Read &&read)
{
    lvsf_resp resp;
    int rc = lvsf_fetch_answer(f, req, &resp);
    if (rc != 0)
        return rc;
    lvsf_resp_hold hold(&resp, lvsf_resp_free);
    return lvsf_reader_outcome(f.provider, read(resp.body, resp.body_len));
}
