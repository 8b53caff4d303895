#include "progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <strings.h>
#include <sys/ioctl.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include "lvsubfetch.h"
#include "text.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The host of an absolute URL, lower-cased, without user or port.
std::string host_of(std::string_view url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return "";
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos)
        rest = rest.substr(0, colon);
    return ascii_lower(std::string(rest));
}

// The last two labels of a name (dl.subdl.com -> subdl.com); an address as it is.
std::string_view domain_of(std::string_view host)
{
    if (host.empty() || host[0] == '[' || host.find_first_not_of("0123456789.") == std::string_view::npos)
        return host;
    size_t last = host.rfind('.');
    if (last == std::string_view::npos || last == 0)
        return host;
    size_t before = host.rfind('.', last - 1);
    return before == std::string_view::npos ? host : host.substr(before + 1);
}

// A remote name made safe and short for the progress line: its first 40
// bytes, anything but printable ASCII shown as '?'.
std::string short_ascii(std::string_view name)
{
    std::string out;
    for (char c : name.substr(0, 40))
        out += c > 0x20 && c < 0x7F ? c : '?';
    return out;
}

std::string size_text(uint64_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

// One exchange as the ticker sees it; the counters are written by the
// library's thread through the callbacks and read by the ticker.
struct watch {
    watch(const tavrin_http_req *request, std::string provider) : original(request), who(std::move(provider)) {}

    const tavrin_http_req *original;
    std::string who;
    clock_type::time_point start = clock_type::now();
    std::mutex lock;
    std::condition_variable wake;
    bool done = false, receiving = false;
    uint64_t bytes = 0;
    int64_t total = -1; // Content-Length, -1 when not given
};

std::string line_text(const watch &w)
{
    double seconds = std::chrono::duration<double>(clock_type::now() - w.start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
    if (!w.receiving)
        return "asking " + w.who + "... " + elapsed;
    std::string text = w.who + ": " + size_text(w.bytes);
    // A compressed body outgrows its Content-Length; the count alone is then shown.
    if (w.total >= 0 && w.bytes <= static_cast<uint64_t>(w.total))
        text += " of " + size_text(static_cast<uint64_t>(w.total));
    return text + ", " + elapsed;
}

// text cut to one column less than out's terminal is wide, so that it never
// wraps onto a row that the next draw cannot clear; as it is off a terminal.
// The line is ASCII, a column a byte.
void fit_to_terminal(std::string &text, FILE *out)
{
    winsize size{};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && text.size() >= size.ws_col)
        text.resize(size.ws_col - 1u);
}

void tick(watch &w, FILE *out, int tick_ms) noexcept
{
    bool drawn = false;
    try {
        for (;;) {
            std::string text;
            {
                std::unique_lock<std::mutex> held(w.lock);
                if (w.wake.wait_for(held, std::chrono::milliseconds(tick_ms), [&] { return w.done; }))
                    break;
                text = line_text(w);
            }
            fit_to_terminal(text, out); // asked at each draw: the window may have changed
            // Written unlocked: a terminal that blocks must not hold up the download.
            std::fprintf(out, "\r\033[K%s", text.c_str());
            std::fflush(out);
            drawn = true;
        }
    } catch (...) {
        // Out of memory for the text: the line stops, the exchange goes on.
    }
    if (drawn) {
        std::fprintf(out, "\r\033[K");
        std::fflush(out);
    }
}

int on_header(void *user, const char *name, const char *value) noexcept
{
    auto &w = *static_cast<watch *>(user);
    if (strcasecmp(name, "Content-Length") == 0) {
        std::lock_guard<std::mutex> held(w.lock);
        w.total = std::strtoll(value, nullptr, 10);
    }
    const tavrin_http_req &r = *w.original;
    return r.on_header ? r.on_header(r.user, name, value) : 0;
}

int on_body(void *user, const void *data, size_t len) noexcept
{
    auto &w = *static_cast<watch *>(user);
    {
        std::lock_guard<std::mutex> held(w.lock);
        w.bytes += len;
        w.receiving = true;
    }
    const tavrin_http_req &r = *w.original;
    return r.on_body ? r.on_body(r.user, data, len) : 0;
}

int request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out) noexcept
{
    auto &layer = *static_cast<progress_layer *>(ctx);
    const tavrin_http &inner = layer.inner;
    // A malformed request goes on unwatched, for the inner table to refuse.
    if (!req || req->struct_size < sizeof(tavrin_http_req) || !req->url)
        return inner.request(inner.ctx, req, status_out, err_out);
    std::optional<watch> w;
    std::thread ticker;
    try {
        w.emplace(req, exchange_provider(req->url, layer.providers));
        ticker = std::thread(tick, std::ref(*w), layer.out, layer.tick_ms);
    } catch (...) {
        return inner.request(inner.ctx, req, status_out, err_out); // no line, the exchange as it is
    }
    tavrin_http_req watched = *req;
    watched.on_header = on_header;
    watched.on_body = on_body;
    watched.user = &*w;
    int rc = inner.request(inner.ctx, &watched, status_out, err_out);
    {
        std::lock_guard<std::mutex> held(w->lock);
        w->done = true;
    }
    w->wake.notify_one();
    ticker.join();
    return rc;
}

void free_buf(void *ctx, char *buf) noexcept
{
    const tavrin_http &inner = static_cast<progress_layer *>(ctx)->inner;
    inner.free_buf(inner.ctx, buf);
}

} // namespace

std::string exchange_provider(const char *url, const provider_names &providers)
{
    std::string_view u = url;
    const std::string *best = nullptr;
    size_t best_length = 0;
    for (const auto &[name, bit] : providers) {
        std::string_view base = lvsubfetch_host(bit);
        bool under = !base.empty() && u.starts_with(base) &&
                     (u.size() == base.size() || std::string_view("/?#").find(u[base.size()]) != std::string_view::npos);
        if (under && base.size() > best_length) {
            best = &name;
            best_length = base.size();
        }
    }
    if (best)
        return *best;
    std::string host = host_of(u);
    for (const auto &[name, bit] : providers)
        if (!host.empty() && domain_of(host_of(lvsubfetch_host(bit))) == domain_of(host))
            return name;
    return short_ascii(host.empty() ? u : host);
}

void progress_wrap(progress_layer &layer, const tavrin_http &inner, const provider_names &providers,
                   FILE *out, int tick_ms)
{
    layer.inner = inner;
    layer.providers = providers;
    layer.out = out;
    layer.tick_ms = tick_ms;
    // The table frees texts exactly when the inner one does.
    layer.table = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &layer, request, inner.free_buf ? free_buf : nullptr, 0};
}

const tavrin_http *progress_backend(const tavrin_http *inner, const provider_names &providers, bool shown)
{
    static progress_layer layer;
    if (!inner || !shown || !isatty(STDERR_FILENO))
        return inner;
    progress_wrap(layer, *inner, providers, stderr, 100);
    return &layer.table;
}
