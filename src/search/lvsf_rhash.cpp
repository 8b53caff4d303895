/*
 * Computes the OpenSubtitles and Shooter hashes of a video, either from a local path, from chunks
 * the caller already holds, or from a URL by fetching a few byte ranges. For a URL, the head
 * request also yields the file size, from which the tail and the Shooter block offsets follow. One
 * lvsf_range_ctx passes through all requests of a call, adding up requests and bytes and holding
 * the first answer's validator, so that pieces of two different files are not hashed together. The
 * hashing itself is left to the lvmhash unit, whose statuses are turned into this library's codes
 * and messages.
 */
#include "search/lvsf_rhash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_util.h"
#include "hash/lvmhash.h"
#include "lvsubfetch.h"
#include "transport/lvsf_http.h"
#include "transport/lvsf_http_headers.h"

namespace {

constexpr int64_t HEAD_LEN = 65536;   // OpenSubtitles head and tail
constexpr int64_t BLOCK_LEN = 4096;   // Shooter block
constexpr int64_t SHOOTER_MIN = 8192; // no Shooter hash at this size or below
constexpr size_t MAX_LINES = 32;

// Frees the parsed header lines on every return path; the range context only borrows them, so the
// guard must outlive its requests.
struct lines_guard {
    char **lines = nullptr;
    size_t count = 0;
    ~lines_guard() { lvsf_free_lines(lines, count); }
};

// Shared by both local hash functions: the next successful one overwrites the text, so a caller
// copies it before hashing another file.
char g_hashbuf[256];

// Copies a local hash into g_hashbuf, or reports the unit's failure.
const char *local_hash(const char *what, int status)
{
    if (status != LVMHASH_OK) {
        lvsf_set_err("%s: %s", what, lvmhash_last_error());
        return nullptr;
    }
    std::snprintf(g_hashbuf, sizeof g_hashbuf, "%s", lvmhash_result());
    return g_hashbuf;
}

// The export's code for a hash unit status, with the unit's message.
int chunk_result(const char *what, int status)
{
    // A file too small to hash gets its own code, which lets the caller tell it from bad
    // arguments; statuses not listed here count as invalid arguments.
    if (status == LVMHASH_OK)
        return LVSF_OK;
    lvsf_set_err("%s: %s", what, lvmhash_last_error());
    if (status == LVMHASH_ERR_TOO_SMALL)
        return LVSF_ERR_EMPTY;
    if (status == LVMHASH_ERR_OOM)
        return LVSF_ERR_OOM;
    return LVSF_ERR_INVALID_ARG;
}

// A value given and not empty, or nullptr.
const char *given(const char *value)
{
    return value && *value ? value : nullptr;
}

// Keeps the validator of the first answer (its ETag, else its Last-Modified
// date) and compares that of a later one: another kind, one carried where
// the first had none or the other way round, is a change as much as another
// value. With none at all a same-size replacement goes unseen.
int same_file(lvsf_range_ctx *ctx, const lvsf_resp &resp)
{
    // The ETag wins when both are present, and the date is then not compared. kind points at
    // string literals, so the context can keep the pointer after the response is freed.
    const char *etag = given(resp.etag);
    const char *modified = given(resp.last_modified);
    const char *kind = etag ? "an ETag" : modified ? "a Last-Modified date" : "none";
    const char *value = etag ? etag : modified ? modified : "";
    if (!ctx->answered) {
        ctx->answered = true;
        ctx->validator_kind = kind;
        ctx->validator = value;
        return LVSF_OK;
    }
    if (std::strcmp(kind, ctx->validator_kind) != 0) {
        lvsf_set_err("%s: the file changed between requests (the first answer carried %s, "
                     "a later one %s)",
                     ctx->who, ctx->validator_kind, kind);
        return LVSF_ERR_PARSE;
    }
    if (ctx->validator == value)
        return LVSF_OK;
    lvsf_set_err("%s: the file changed between requests (its %s differs)", ctx->who,
                 etag ? "ETag" : "Last-Modified");
    return LVSF_ERR_PARSE;
}

} // namespace

// Fetches length bytes at offset and accepts them only if status, encoding, range, body length and
// validator all check out. On success out owns the body and total is the size of the whole file;
// on failure out is empty, out_len is 0 and total is left as it was.
int lvsf_range_get(lvsf_range_ctx *ctx, int64_t offset, int64_t length, lvsf_owned *out,
              size_t *out_len, int64_t *total)
{
    out->reset();
    *out_len = 0;
    char range[64];
    // The end of an HTTP byte range is inclusive, hence the - 1: offset 0 with length 65536 asks
    // for bytes=0-65535.
    std::snprintf(range, sizeof range, "Range: bytes=%lld-%lld", static_cast<long long>(offset),
                  static_cast<long long>(offset + length - 1));
    // Room for the Range line plus MAX_LINES lines of the caller, so ctx->nlines must not exceed
    // MAX_LINES.
    const char *headers[1 + MAX_LINES];
    headers[0] = range;
    for (size_t i = 0; i < ctx->nlines; i++)
        headers[1 + i] = ctx->lines[i];

    lvsf_req req{};
    req.url = ctx->url;
    req.headers = headers;
    req.nheaders = 1 + ctx->nlines;
    req.max_body = static_cast<size_t>(length);
    req.needs_headers = 1;
    req.partial_only = 1;
    // The shell's headers (cookies, authorisation) never go to another server.
    req.follow_redirects = ctx->nlines == 0;

    lvsf_resp resp;
    // The video server is no subtitle provider: its range requests go under
    // the cloud slot, the player maker's own, so that their HTTP code is noted
    // where the shell reads it (that slot's and the last one) and transport
    // messages name "cloud", while no provider's status or code changes.
    int rc = lvsf_send(LVSF_P_CLOUD, &req, &resp);
    // Counted before the result is looked at, so failed requests are included; bytes likewise
    // include bodies that are rejected further down.
    ctx->requests++;
    if (rc != LVSF_OK)
        return rc;
    lvsf_resp_hold guard(&resp, lvsf_resp_free);
    ctx->bytes += static_cast<int64_t>(resp.body_len);

    // A 200 carries the file from its start, so its body would be wrong for any offset but 0 and
    // says nothing of a range; it is refused even for the head.
    if (resp.status == 200) {
        lvsf_set_err("%s: the server ignored Range (HTTP 200); transfer stopped after "
                     "the first chunk",
                     ctx->who);
        return LVSF_ERR_NOT_FOUND;
    }
    if (resp.status != 206) {
        lvsf_set_err("%s: HTTP %ld for a byte range%s", ctx->who, static_cast<long>(resp.status),
                     ctx->refused_note);
        return LVSF_ERR_NOT_FOUND;
    }
    const char *coding;
    size_t coding_len;
    if (lvsf_codings(resp.content_encoding, &coding, &coding_len) > 0) {
        // The bytes are a piece of the compressed file, not of the video.
        lvsf_set_err("%s: the server compressed the byte range (Content-Encoding: "
                     "%.40s)%s",
                     ctx->who, resp.content_encoding, ctx->unusable_note);
        return LVSF_ERR_PARSE;
    }
    int64_t first, size;
    if (lvsf_content_range_total(resp.content_range, &first, &size) != 0 || first != offset) {
        lvsf_set_err("%s: 206 without a usable Content-Range (need bytes a-b/total)", ctx->who);
        return LVSF_ERR_PARSE;
    }
    // A range running past the end of the file is cut there: 65536 bytes asked at offset 0 of a
    // 50000-byte file must bring exactly 50000. An offset beyond the end expects an empty body.
    int64_t expected = size - offset < length ? size - offset : length;
    if (expected < 0)
        expected = 0;
    if (static_cast<int64_t>(resp.body_len) != expected) {
        lvsf_set_err("%s: 206 body is %zu bytes, expected %lld", ctx->who, resp.body_len,
                     static_cast<long long>(expected));
        return LVSF_ERR_PARSE;
    }
    // Comes after the other checks, so a rejected answer never becomes the one that later answers
    // are compared with.
    if (int rc = same_file(ctx, resp); rc != LVSF_OK)
        return rc;
    // The body changes owner here; without clearing resp.body the guard would free it a second
    // time.
    out->reset(resp.body);
    resp.body = nullptr;
    *out_len = resp.body_len;
    *total = size;
    return LVSF_OK;
}

namespace {

// A fetched piece of the file: bytes [start, start + len).
struct piece {
    const char *data;
    int64_t start;
    int64_t len;
    // The whole block must lie inside: one at 63000 ends at 67096, past a 65536-byte head, and is
    // not taken from it.
    bool holds(int64_t off, int64_t n) const { return off >= start && off + n <= start + len; }
};

// The four Shooter blocks, taken from the head or the tail when they lie
// there, else fetched; then the hash into out.
int shooter_remote(lvsf_range_ctx *ctx, int64_t size, const piece &head, const piece &tail,
                   char *out, size_t out_cap)
{
    // The hash unit receives the blocks in this order, with the two-thirds block before the
    // one-third block. For 300000 bytes the offsets are 4096, 200000, 100000 and 291808: the head
    // holds the first, the tail (from 234464) the last, and the middle two are fetched.
    const int64_t off[4] = {BLOCK_LEN, 2 * (size / 3), size / 3, size - SHOOTER_MIN};
    // Keeps fetched blocks alive until the hash is done, since block only points into them.
    lvsf_owned fetched[4];
    const void *block[4];
    size_t len[4];
    for (int i = 0; i < 4; i++) {
        // Near the minimum size a block can reach the end of the file: at 9000 bytes the second
        // starts at 6000 and has 3000 bytes left.
        int64_t want = size - off[i] < BLOCK_LEN ? size - off[i] : BLOCK_LEN;
        if (want < 0)
            want = 0;
        len[i] = static_cast<size_t>(want);
        if (head.holds(off[i], want)) {
            block[i] = head.data + off[i];
        } else if (tail.holds(off[i], want)) {
            block[i] = tail.data + (off[i] - tail.start);
        } else {
            int64_t total;
            int rc = lvsf_range_get(ctx, off[i], want, &fetched[i], &len[i], &total);
            if (rc != LVSF_OK)
                return rc;
            block[i] = fetched[i].get();
        }
    }
    if (lvmhash_shooter_chunks(block[0], len[0], block[1], len[1], block[2], len[2], block[3],
                               len[3], size, nullptr, out, out_cap) != LVMHASH_OK) {
        lvsf_set_err("hash_http_url: %s", lvmhash_last_error());
        return LVSF_ERR_PARSE;
    }
    return LVSF_OK;
}

} // namespace

int lvsf_hash_http_url(const char *url, const char *headers_json, unsigned hash_mask,
                       char *out_json, size_t out_cap)
{
    // Emptied before any check, so that a failure leaves an empty string and not old text.
    if (out_json && out_cap)
        out_json[0] = '\0';
    if (!url || !lvsf_http_url(url)) {
        lvsf_set_err("hash_http_url: url must start with http:// or https://");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!out_json || out_cap < 2) {
        lvsf_set_err("hash_http_url: out_json/out_cap required");
        return LVSF_ERR_INVALID_ARG;
    }
    if (hash_mask == 0)
        hash_mask = 3;
    if (hash_mask > 3) {
        lvsf_set_err("hash_http_url: hash_mask is 1 (osdb), 2 (shooter) or 3");
        return LVSF_ERR_INVALID_ARG;
    }
    lines_guard lines;
    int rc = lvsf_parse_headers_json(headers_json, &lines.lines, &lines.count);
    if (rc != LVSF_OK)
        return rc;
    if (!lvsf_have_transport()) {
        lvsf_set_err("no transport installed (lvsubfetch_set_http_backend)");
        return LVSF_ERR_NO_IO;
    }

    // One context for all requests of this call, so the counters add up and each later answer is
    // compared with the first.
    lvsf_range_ctx ctx{url, lines.lines, lines.count, 0, 0, false, "none", {}, "hash_http_url",
                       " — no remote hash, fall back to title/IMDb search", " — no remote hash"};
    lvsf_owned head_buf, tail_buf;
    size_t head_len, tail_len;
    int64_t size, tail_total;
    rc = lvsf_range_get(&ctx, 0, HEAD_LEN, &head_buf, &head_len, &size);
    if (rc != LVSF_OK)
        return rc;
    piece head{head_buf.get(), 0, static_cast<int64_t>(head_len)};
    // A file of at most HEAD_LEN bytes is already complete in the head, which then serves as the
    // tail without a second request. Just above that size the two pieces overlap: at 70000 bytes
    // the tail starts at 4464.
    piece tail = head;
    if (size > HEAD_LEN) {
        rc = lvsf_range_get(&ctx, size - HEAD_LEN, HEAD_LEN, &tail_buf, &tail_len, &tail_total);
        if (rc != LVSF_OK)
            return rc;
        // Catches a replaced file even when the server sends no validator, as long as its size
        // differs.
        if (tail_total != size) {
            lvsf_set_err("hash_http_url: the file size changed between requests");
            return LVSF_ERR_PARSE;
        }
        tail = {tail_buf.get(), size - HEAD_LEN, static_cast<int64_t>(tail_len)};
    }

    // A hash that was not asked for stays empty in the JSON, and so does the Shooter hash of a
    // file too small for it, which is not treated as an error.
    char osdb[32] = "", shooter[160] = "";
    if ((hash_mask & 1) &&
        lvmhash_opensubtitles_chunks(head.data, size_t(head.len), tail.data, size_t(tail.len),
                                     size, osdb, sizeof osdb) != LVMHASH_OK) {
        lvsf_set_err("hash_http_url: %s", lvmhash_last_error());
        return LVSF_ERR_PARSE;
    }
    if ((hash_mask & 2) && size > SHOOTER_MIN) {
        rc = shooter_remote(&ctx, size, head, tail, shooter, sizeof shooter);
        if (rc != LVSF_OK)
            return rc;
    }

    lvsf_jdoc doc;
    doc.SetObject();
    auto &pool = doc.GetAllocator();
    doc.AddMember("osdb", lvsf_jval(osdb, pool), pool);
    doc.AddMember("shooter", lvsf_jval(shooter, pool), pool);
    doc.AddMember("file_size", lvsf_jval(static_cast<int64_t>(size)), pool);
    doc.AddMember("requests", lvsf_jval(ctx.requests), pool);
    doc.AddMember("bytes", lvsf_jval(static_cast<int64_t>(ctx.bytes)), pool);
    lvsf_owned text(lvsf_json_write(doc));
    if (!text)
        return LVSF_ERR_OOM;
    // Counts the terminating NUL. Text that does not fit is refused rather than cut, since
    // truncated JSON could not be parsed.
    size_t need = std::strlen(text.get()) + 1;
    if (out_cap < need) {
        lvsf_set_err("hash_http_url: out_cap %zu too small (need %zu)", out_cap, need);
        return LVSF_ERR_INVALID_ARG;
    }
    std::memcpy(out_json, text.get(), need);
    return LVSF_OK;
}

// Hashes pieces the caller has already read, without any request; total_size is the size of the
// whole file, not of the pieces.
int lvsf_hash_osdb_chunks(const void *head, size_t head_len, const void *tail, size_t tail_len,
                          int64_t total_size, char *out_hex, size_t out_cap)
{
    return chunk_result("hash_opensubtitles_chunks",
                        lvmhash_opensubtitles_chunks(head, head_len, tail, tail_len, total_size,
                                                     out_hex, out_cap));
}

int lvsf_hash_shooter_chunks(const void *block0, size_t len0, const void *block1, size_t len1,
                             const void *block2, size_t len2, const void *block3, size_t len3,
                             int64_t total_size, const char *fallback_name, char *out_hex,
                             size_t out_cap)
{
    return chunk_result("hash_shooter_chunks",
                        lvmhash_shooter_chunks(block0, len0, block1, len1, block2, len2, block3,
                                               len3, total_size, fallback_name, out_hex, out_cap));
}

const char *lvsf_local_hash_shooter(const char *path)
{
    if (!path || !*path) {
        lvsf_set_err("hash_shooter: path is empty");
        return nullptr;
    }
    return local_hash("hash_shooter", lvmhash_shooter_file(path, nullptr));
}

const char *lvsf_local_hash_osdb(const char *path)
{
    if (!path || !*path) {
        lvsf_set_err("hash_opensubtitles: path is empty");
        return nullptr;
    }
    return local_hash("hash_opensubtitles", lvmhash_opensubtitles_file(path));
}

// Gives the size in bytes, or -1 on failure; an empty path and a failed seek return -1 without
// setting a message. The 64-bit calls keep sizes above 2 GiB correct where long has 32 bits.
int64_t lvsf_file_size(const char *path)
{
    if (!path || !*path)
        return -1;
    FILE *f = fopen64(path, "rb");
    struct stat64 st;
    // A directory opens on Linux but has no size of its own.
    if (f && (fstat64(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) {
        lvsf_set_err("file_size: cannot open");
        return -1;
    }
    int64_t size = -1;
    if (fseeko64(f, 0, SEEK_END) == 0)
        size = ftello64(f);
    std::fclose(f);
    return size;
}
