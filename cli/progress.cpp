#include "progress.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <strings.h>
#include <sys/ioctl.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include "http_layer.h"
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

} // namespace

// One exchange as the ticker sees it; the counters are written by the
// exchange's thread through the callbacks and read by the ticker, under the
// layer's lock.
struct progress_watch {
    progress_watch(progress_layer &l, const tavrin_http_req *request) : layer(l), original(request) {}

    progress_layer &layer;
    const tavrin_http_req *original;
    std::string who;
    clock_type::time_point start = clock_type::now();
    bool receiving = false;
    uint64_t bytes = 0;
    int64_t total = -1; // Content-Length, -1 when not given
};

namespace {

std::string seconds_since(clock_type::time_point start)
{
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s",
                  std::chrono::duration<double>(clock_type::now() - start).count());
    return elapsed;
}

// "asking subdl, osdb-rest... 3.2 s" for the exchanges still waiting (each
// name once, the time since the first began), then "; subdl: 1.5 KiB of
// 2.0 KiB, 0.4 s" for each one receiving.
std::string line_text(const std::vector<progress_watch *> &active)
{
    std::string asked, received;
    std::vector<const std::string *> named;
    for (const progress_watch *w : active) {
        if (!w->receiving) {
            if (std::none_of(named.begin(), named.end(), [&](const std::string *n) { return *n == w->who; })) {
                asked += (named.empty() ? "asking " : ", ") + w->who;
                named.push_back(&w->who);
            }
            continue;
        }
        std::string text = w->who + ": " + size_text(w->bytes);
        // A compressed body outgrows its Content-Length; the count alone is then shown.
        if (w->total >= 0 && w->bytes <= static_cast<uint64_t>(w->total))
            text += " of " + size_text(static_cast<uint64_t>(w->total));
        received += (received.empty() ? "" : "; ") + text + ", " + seconds_since(w->start);
    }
    if (!asked.empty()) {
        auto first = std::find_if(active.begin(), active.end(), [](const progress_watch *w) { return !w->receiving; });
        asked += "... " + seconds_since((*first)->start);
    }
    return asked + (asked.empty() || received.empty() ? "" : "; ") + received;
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

void draw(progress_layer &layer, const char *text)
{
    std::lock_guard<std::mutex> one(layer.drawing);
    std::fprintf(layer.out, "\r\033[K%s", text);
    std::fflush(layer.out);
}

// Redraws the line every tick until the round it began in ends, then clears it.
void tick(progress_layer &layer, unsigned round) noexcept
{
    bool drawn = false;
    try {
        for (;;) {
            std::string text;
            {
                std::unique_lock<std::mutex> held(layer.lock);
                if (layer.wake.wait_for(held, std::chrono::milliseconds(layer.tick_ms),
                                        [&] { return layer.round != round; }))
                    break;
                text = line_text(layer.active);
            }
            fit_to_terminal(text, layer.out); // asked at each draw: the window may have changed
            // Written unlocked: a terminal that blocks must not hold up the exchanges.
            draw(layer, text.c_str());
            drawn = true;
        }
    } catch (...) {
        // Out of memory for the text: the line stops, the exchanges go on.
    }
    if (drawn)
        draw(layer, "");
}

// Adds w to the exchanges shown, starting the ticker for the first one;
// false when memory or threads run out (the exchange then goes unwatched).
bool enter(progress_layer &layer, progress_watch &w) noexcept
{
    std::lock_guard<std::mutex> held(layer.lock);
    try {
        layer.active.push_back(&w);
        if (!layer.ticker.joinable())
            layer.ticker = std::thread(tick, std::ref(layer), layer.round);
        return true;
    } catch (...) {
        if (!layer.active.empty() && layer.active.back() == &w)
            layer.active.pop_back();
        return false;
    }
}

// Takes w off the line; the last exchange ends the round and waits for the
// ticker to clear the line.
void leave(progress_layer &layer, progress_watch &w) noexcept
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> held(layer.lock);
        layer.active.erase(std::find(layer.active.begin(), layer.active.end(), &w));
        if (layer.active.empty()) {
            layer.round++;
            ending = std::move(layer.ticker);
        }
    }
    layer.wake.notify_all();
    if (ending.joinable())
        ending.join();
}

int on_header(void *user, const char *name, const char *value) noexcept
{
    auto &w = *static_cast<progress_watch *>(user);
    if (strcasecmp(name, "Content-Length") == 0) {
        std::lock_guard<std::mutex> held(w.layer.lock);
        w.total = std::strtoll(value, nullptr, 10);
    }
    const tavrin_http_req &r = *w.original;
    return r.on_header ? r.on_header(r.user, name, value) : 0;
}

int on_body(void *user, const void *data, size_t len) noexcept
{
    auto &w = *static_cast<progress_watch *>(user);
    {
        std::lock_guard<std::mutex> held(w.layer.lock);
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
    progress_watch w(layer, req);
    try {
        w.who = exchange_provider(req->url, layer.providers);
    } catch (...) {
        return inner.request(inner.ctx, req, status_out, err_out); // no line, the exchange as it is
    }
    if (!enter(layer, w))
        return inner.request(inner.ctx, req, status_out, err_out);
    tavrin_http_req watched = *req;
    watched.on_header = on_header;
    watched.on_body = on_body;
    watched.user = &w;
    int rc = inner.request(inner.ctx, &watched, status_out, err_out);
    leave(layer, w);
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
    layer.table = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &layer, request, inner.free_buf ? free_buf : nullptr,
                   layer_caps(inner)};
}

const tavrin_http *progress_backend(const tavrin_http *inner, const provider_names &providers, bool shown)
{
    static progress_layer layer;
    if (!inner || !shown || !isatty(STDERR_FILENO))
        return inner;
    progress_wrap(layer, *inner, providers, stderr, 100);
    return &layer.table;
}
