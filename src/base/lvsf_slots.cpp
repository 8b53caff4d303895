/*
 * Keeps per-provider state in arrays indexed by the bit position that lvsf_pidx derives from a
 * one-bit provider value. Status, HTTP-code and cut-off calls work on the calling thread's sink
 * while lvsf_slots_redirect has set one, and on the process-wide arrays otherwise; base URLs and
 * provider messages are process-wide in both cases. A redirected part of a search is collected by
 * putting the previous target back and then folding the sink, in that order, because the fold
 * writes through the same redirected functions. No lock is taken here, so callers must keep
 * threads from changing the process-wide arrays at the same time.
 */
#include "base/lvsf_slots.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"

namespace {

struct slot_info {
    const char *name;
    const char *default_host;
};

// Entry i belongs to provider bit 1 << i, so the order is fixed: 1 is "shooter", 16 is
// "osdb-rest".
const slot_info k_slots[LVSF_NSLOTS] = {
    {"shooter", "https://www.shooter.cn/api/subapi.php"},
    {"osdb", "https://api.opensubtitles.org/xml-rpc"},
    {"subhub", "https://subtitles.lumenoplayer.com/api/hub"},
    {"netease", "http://music.163.com"},
    {"osdb-rest", "https://api.opensubtitles.com/api/v1"},
    {"stremio-osdb", "https://opensubtitles-v3.strem.io"},
    {"subdl", "https://api.subdl.com/api/v1"},
    {"cloud", "https://subtitles.lumenoplayer.com"},
};

// Indexed by the status value, with LVSF_ST_RESTRICTED as the upper bound in lvsf_status_name, so
// the names must keep the numeric order of the constants.
const char *const k_status_names[] = {
    "not-queried", "working", "reachable-but-empty", "reachable-but-parsed-nothing",
    "down", "restricted",
};

int g_status[LVSF_NSLOTS];
// Null stands for the built-in host; anything else is a heap copy owned here.
char *g_host[LVSF_NSLOTS];
int64_t g_http;
int64_t g_slot_http[LVSF_NSLOTS];
bool g_cut_off[LVSF_NSLOTS];
std::string g_message[LVSF_NSLOTS];
// Borrowed, not owned: a sink must outlive the time it is set.
thread_local lvsf_slot_sink *t_sink;

} // namespace

int lvsf_pidx(unsigned provider)
{
    // provider & (provider - 1) clears the lowest set bit, so a remainder means several bits: 6 &
    // 5 is 4 and gives -1, while 64 passes and gives 6. Zero must be turned away first, as
    // __builtin_ctz(0) is undefined.
    if (provider == 0 || provider > 128 || (provider & (provider - 1)) != 0)
        return -1;
    return __builtin_ctz(provider);
}

const char *lvsf_provider_name(unsigned provider)
{
    int i = lvsf_pidx(provider);
    return i < 0 ? "provider" : k_slots[i].name;
}

const char *lvsf_host(unsigned provider)
{
    int i = lvsf_pidx(provider);
    if (i < 0)
        return "";
    // A host set by the shell is returned without a copy, so the pointer dies with the next
    // lvsf_set_host for this slot or lvsf_hosts_reset.
    return g_host[i] ? g_host[i] : k_slots[i].default_host;
}

const char *lvsf_default_host(unsigned provider)
{
    int i = lvsf_pidx(provider);
    return i < 0 ? "" : k_slots[i].default_host;
}

int lvsf_set_host(unsigned provider, const char *base_url)
{
    int i = lvsf_pidx(provider);
    if (i < 0) {
        lvsf_set_err("set_host: provider must be one LVSF_P_* bit");
        return LVSF_ERR_INVALID_ARG;
    }
    char *copy = nullptr;
    if (base_url) {
        if (!lvsf_http_url(base_url)) {
            lvsf_set_err("set_host: base_url must start with http:// or https://");
            return LVSF_ERR_INVALID_ARG;
        }
        // Copied before the old host is freed: running out of memory leaves the old one in place,
        // and base_url may itself be the text lvsf_host returned.
        copy = strdup(base_url);
        if (!copy)
            return LVSF_ERR_OOM;
        size_t n = std::strlen(copy);
        while (n > 8 && copy[n - 1] == '/')
            copy[--n] = '\0';
    }
    std::free(g_host[i]);
    g_host[i] = copy;
    return LVSF_OK;
}

void lvsf_hosts_reset()
{
    for (char *&host : g_host) {
        std::free(host);
        host = nullptr;
    }
}

void lvsf_set_status(unsigned provider, int status)
{
    int i = lvsf_pidx(provider);
    if (i < 0)
        return;
    if (t_sink) {
        t_sink->status[i] = status;
        t_sink->status_set[i] = true;
    } else {
        g_status[i] = status;
    }
}

int lvsf_get_status(unsigned provider)
{
    int i = lvsf_pidx(provider);
    if (i < 0)
        return 0;
    // A slot the sink has not set yet still reads as its process-wide status.
    return t_sink && t_sink->status_set[i] ? t_sink->status[i] : g_status[i];
}

void lvsf_statuses_reset()
{
    for (int &status : g_status)
        status = LVSF_ST_NOT_QUERIED;
    for (bool &cut : g_cut_off)
        cut = false;
    for (std::string &message : g_message)
        std::string().swap(message); // its block goes too
}

namespace {

// The provider's message as a shell shows it: its name first (a transport
// failure's "transport: ..." names none).
std::string provider_text(unsigned provider, const std::string &message)
{
    const char *name = lvsf_provider_name(provider);
    const size_t n = std::strlen(name);
    // The separator check keeps "osdb" from claiming a message that starts with "osdb-rest:". When
    // the message is just the name, message[n] is the string's terminating NUL.
    const bool named = message.compare(0, n, name) == 0 && (message[n] == ':' || message[n] == ' ');
    return named ? message : name + std::string(": ") + message;
}

} // namespace

void lvsf_note_provider_code(unsigned provider, int code, const std::string &message,
                             const std::string &shown, bool search)
{
    int i = lvsf_pidx(provider);
    if (i < 0)
        return;
    const bool failed = code == LVSF_ERR_TRANSPORT || code == LVSF_ERR_HTTP ||
                        code == LVSF_ERR_PARSE || code == LVSF_ERR_EMPTY ||
                        code == LVSF_ERR_RESTRICTED || (code == LVSF_ERR_NOT_FOUND && !search);
    // An empty message clears the entry even for a failure code, whatever shown holds.
    if (failed && !message.empty())
        g_message[i] = provider_text(provider, shown.empty() ? message : shown);
    else
        std::string().swap(g_message[i]);
}

const char *lvsf_provider_message(unsigned provider)
{
    int i = lvsf_pidx(provider);
    return i < 0 ? "" : g_message[i].c_str();
}

void lvsf_note_http(unsigned provider, int64_t code)
{
    int i = lvsf_pidx(provider);
    // A provider without a slot still updates the last code, which lvsf_slots_fold relies on when
    // it passes 0.
    if (t_sink) {
        t_sink->last_http = code;
        t_sink->last_http_set = true;
        if (i >= 0) {
            t_sink->http[i] = code;
            t_sink->http_set[i] = true;
        }
        return;
    }
    g_http = code;
    if (i >= 0)
        g_slot_http[i] = code;
}

int64_t lvsf_last_http()
{
    return t_sink && t_sink->last_http_set ? t_sink->last_http : g_http;
}

int64_t lvsf_slot_http(unsigned provider)
{
    int i = lvsf_pidx(provider);
    if (i < 0)
        return 0;
    return t_sink && t_sink->http_set[i] ? t_sink->http[i] : g_slot_http[i];
}

void lvsf_note_cut_off(unsigned provider)
{
    int i = lvsf_pidx(provider);
    if (i >= 0)
        (t_sink ? t_sink->cut_off : g_cut_off)[i] = true;
}

bool lvsf_cut_off(unsigned provider)
{
    int i = lvsf_pidx(provider);
    // Unlike statuses and HTTP codes, a mark missing from the sink does not fall back to the
    // process-wide one.
    return i >= 0 && (t_sink ? t_sink->cut_off[i] : g_cut_off[i]);
}

lvsf_slot_sink *lvsf_slots_redirect(lvsf_slot_sink *sink)
{
    lvsf_slot_sink *previous = t_sink;
    t_sink = sink;
    return previous;
}

void lvsf_slots_fold(const lvsf_slot_sink &sink)
{
    // Slots are folded by index, not in the order their codes came. If slot 6 noted 200 and then
    // slot 1 noted 500, the loop leaves 200 as the last code and the step after it restores 500.
    for (int i = 0; i < LVSF_NSLOTS; i++) {
        const unsigned bit = 1u << i;
        if (sink.status_set[i])
            lvsf_set_status(bit, sink.status[i]);
        if (sink.http_set[i])
            lvsf_note_http(bit, sink.http[i]);
        if (sink.cut_off[i])
            lvsf_note_cut_off(bit);
    }
    // The last code noted, after the slots' own.
    if (sink.last_http_set)
        lvsf_note_http(0, sink.last_http);
}

void lvsf_http_codes_reset()
{
    g_http = 0;
    for (int64_t &code : g_slot_http)
        code = 0;
}

const char *lvsf_status_name(unsigned status)
{
    // As status is unsigned, a negative value arrives as a huge one and reads "unknown".
    return status <= LVSF_ST_RESTRICTED ? k_status_names[status] : "unknown";
}
