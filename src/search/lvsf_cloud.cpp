/*
 * Keeps subtitle choices and shared subtitles in the cloud's key-value store. Choices are read and
 * written under a key that enabled_key builds from user, profile and title; sharing downloads a
 * result, uploads it and stores its address under a key of title and file name. g_armed gates all
 * three operations and is checked before any request. The entry points at the end pass outcomes
 * through noted, so that the provider's message follows the last call, though sharing does so only
 * from the upload on.
 */
#include "search/lvsf_cloud.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/lvsf_codec.h"
#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "hash/lvmhash.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "providers/lvsf_providers.h"
#include "transport/lvsf_http.h"

namespace {

constexpr size_t k_max_answer = LVSF_1MIB;
constexpr size_t k_max_csv = 4000;
constexpr size_t k_max_user = 200;
constexpr size_t k_min_url_cap = 16;

// 0 at the start, so nothing is sent until lvsf_cloud_arm is called. Reading a selection is held
// back by it too, not just the writes.
int g_armed;

int not_armed(const char *operation)
{
    lvsf_set_err("%s: cloud writes are not armed (lvsubfetch_arm_writes(1)); nothing was sent",
                 operation);
    return LVSF_ERR_NOT_ARMED;
}

// The canonical "tt%07lld" form of an IMDb id into out (32 bytes); false when
// the text holds no IMDb id.
bool canonical_imdb(const char *imdb_id, char out[32])
{
    // Going through a number gives the spellings of one id the same key: the digits 133093 and
    // 0133093 both become tt0133093, while an id of eight digits keeps them all.
    char digits[16];
    if (!lvsf_imdb_digits(imdb_id, digits, sizeof digits))
        return false;
    std::snprintf(out, 32, "tt%07lld", std::strtoll(digits, nullptr, 10));
    return true;
}

// POSTs a JSON document to the cloud base URL plus path.
int post_json(const char *path, const lvsf_jval &doc)
{
    lvsf_owned json(lvsf_json_write(doc));
    if (!json)
        return LVSF_ERR_OOM;
    lvsf_sb url{};
    lvsf_sb_puts(&url, lvsf_host(LVSF_P_CLOUD));
    lvsf_sb_puts(&url, path);
    lvsf_owned url_text(lvsf_sb_take(&url));
    if (!url_text)
        return LVSF_ERR_OOM;
    // The request borrows the URL and the body as plain pointers, so url_text and json must live
    // until lvsf_fetch_answer returns.
    lvsf_req req{};
    req.method = "POST";
    req.url = url_text.get();
    req.body = json.get();
    req.body_len = std::strlen(json.get());
    req.content_type = "application/json";
    req.max_body = k_max_answer;
    lvsf_resp resp{};
    // The answer's body is dropped; callers learn from the code alone whether the POST worked.
    int rc = lvsf_fetch_answer({LVSF_P_CLOUD, path}, req, &resp);
    lvsf_resp_free(&resp);
    return rc;
}

// No selection stored for the key: the cloud answered, with nothing there.
int nothing_saved()
{
    lvsf_set_err("cloud_get_enabled: no saved selection");
    lvsf_set_status(LVSF_P_CLOUD, LVSF_ST_EMPTY);
    return LVSF_ERR_NOT_FOUND;
}

// Stores value under key by a POST. A null value leaves the Value member out, whereas an empty one
// is sent as an empty string.
int kv_set(const char *key, const char *value)
{
    lvsf_jdoc doc;
    doc.SetObject();
    auto &a = doc.GetAllocator();
    doc.AddMember("Key", lvsf_jval(key, a), a);
    if (value)
        doc.AddMember("Value", lvsf_jval(value, a), a);
    return post_json("/api/KeyValue/Set", doc);
}

// Tests the characters and the length: digits, commas and minus signs, at most 4000 of them.
// "12,-3" passes and "12, 3" fails on its space; an empty text passes, so an empty selection can
// be stored, while null fails.
int csv_ok(const char *text)
{
    if (!text)
        return 0;
    size_t n = 0;
    for (; text[n]; n++) {
        char c = text[n];
        if (n >= k_max_csv || !((c >= '0' && c <= '9') || c == ',' || c == '-'))
            return 0;
    }
    return 1;
}

// Checks the parts and joins them into the key. User u1, profile 0, tt0133093, season 1, episode 2
// give QVM_ExternalSubtitleEnabled_u1_0_tt0133093_1_2. The underscore separates the parts, so a
// user_id holding one could run into its neighbours and is refused.
int enabled_key(const char *user_id, int profile, const char *imdb_id, int season, int episode,
                char out[400])
{
    bool user_ok = user_id && *user_id && std::strlen(user_id) <= k_max_user &&
                   !std::strchr(user_id, '_');
    // For a null user_id user_ok is already false, which ends the loop before p is read. The bytes
    // are taken as unsigned so that UTF-8 bytes from 0x80 up do not count as control characters.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(user_id); user_ok && *p; p++)
        if (*p < 0x20)
            user_ok = false;
    if (!user_ok) {
        lvsf_set_err("cloud enabled: user_id is empty, too long or contains '_'");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!lvsf_utf8_valid(user_id)) {
        lvsf_set_err("cloud enabled: user_id is not valid UTF-8");
        return LVSF_ERR_INVALID_ARG;
    }
    if (profile < 0 || season < 0 || episode < 0) {
        lvsf_set_err("cloud enabled: profile/season/episode must be >= 0");
        return LVSF_ERR_INVALID_ARG;
    }
    char imdb[32];
    if (!canonical_imdb(imdb_id, imdb)) {
        lvsf_set_err("cloud enabled: imdb_id is not an IMDb id");
        return LVSF_ERR_INVALID_ARG;
    }
    // With user_id held to 200 bytes the key stays below 300 characters, so it is never cut at
    // 400.
    std::snprintf(out, 400, "QVM_ExternalSubtitleEnabled_%s_%d_%s_%d_%d", user_id, profile, imdb,
                  season, episode);
    return LVSF_OK;
}

// The value of the first element of a prefix answer whose key is exactly
// key, or nullptr.
const lvsf_jval *matching_value(const lvsf_jval &root, const char *key)
{
    // A prefix search finds more than the key itself: one ending in _1_2 also matches the entry
    // for episode 20, ending in _1_20. Hence the comparison in full below. The caller must have
    // made sure that root is an array.
    for (const auto &e : root.GetArray()) {
        if (!e.IsObject() || e.MemberCount() == 0)
            continue;
        // Member names are accepted in lower case or with a capital.
        const lvsf_jval *k = lvsf_jget(&e, "key");
        if (!k)
            k = lvsf_jget(&e, "Key");
        const lvsf_jval *v = lvsf_jget(&e, "value");
        if (!v)
            v = lvsf_jget(&e, "Value");
        if (k && k->IsString() && v && v->IsString() &&
            k->GetStringLength() == std::strlen(key) && std::memcmp(k->GetString(), key, std::strlen(key)) == 0)
            return v;
    }
    return nullptr;
}

int get_enabled(const char *user_id, int profile, const char *imdb_id, int season, int episode,
                char *out_csv, size_t out_cap)
{
    // Emptied before any check, so that a caller who ignores the code finds an empty string after
    // a failure.
    if (out_csv && out_cap)
        out_csv[0] = '\0';
    if (!g_armed)
        return not_armed("cloud_get_enabled");
    if (!out_csv || !out_cap) {
        lvsf_set_err("cloud_get_enabled: out_csv/out_cap required");
        return LVSF_ERR_INVALID_ARG;
    }
    char key[400];
    if (int rc = enabled_key(user_id, profile, imdb_id, season, episode, key))
        return rc;
    lvsf_sb url{};
    lvsf_sb_puts(&url, lvsf_host(LVSF_P_CLOUD));
    lvsf_sb_puts(&url, "/api/KeyValue/StartsWith?k=");
    lvsf_sb_urlenc(&url, key);
    lvsf_owned url_text(lvsf_sb_take(&url));
    if (!url_text)
        return LVSF_ERR_OOM;
    lvsf_req req{};
    req.url = url_text.get();
    req.max_body = k_max_answer;
    lvsf_resp resp{};
    if (int rc = lvsf_fetch_answer({LVSF_P_CLOUD, "cloud_get_enabled", false, 404}, req, &resp))
        return rc;
    lvsf_resp_hold hold(&resp, lvsf_resp_free);
    // Both statuses mean that nothing is stored, and they are handled before parsing because such
    // an answer need not carry JSON.
    if (resp.status == 404 || resp.status == 204)
        return nothing_saved();
    lvsf_jdoc doc;
    if (!lvsf_json_parse(doc, resp.body, resp.body_len)) {
        lvsf_set_err("cloud_get_enabled: response is not JSON");
        return LVSF_ERR_PARSE;
    }
    // JSON that is not an array is treated like an array without the key: nothing saved.
    const lvsf_jval *stored = doc.IsArray() ? matching_value(doc, key) : nullptr;
    if (!stored)
        return nothing_saved();
    const char *value = lvsf_jtext(stored); // none when it holds a NUL
    // The stored text must pass the same check as one about to be written, so the caller receives
    // nothing but digits, commas and minus signs.
    if (!value || !csv_ok(value)) {
        lvsf_set_err("cloud_get_enabled: stored value is not an id list");
        return LVSF_ERR_PARSE;
    }
    size_t n = std::strlen(value);
    // The terminating NUL needs room too: "12,34" takes an out_cap of 6. A list that does not fit
    // is refused whole, not cut, since a cut could turn one id into another.
    if (out_cap < n + 1) {
        lvsf_set_err("cloud_get_enabled: out_cap too small");
        return LVSF_ERR_INVALID_ARG;
    }
    std::memcpy(out_csv, value, n + 1);
    lvsf_set_status(LVSF_P_CLOUD, LVSF_ST_WORKING);
    return LVSF_OK;
}

// Key and list are both checked before kv_set, so a bad argument sends nothing. The list replaces
// what was stored for the key.
int set_enabled(const char *user_id, int profile, const char *imdb_id, int season, int episode,
                const char *track_ids_csv)
{
    if (!g_armed)
        return not_armed("cloud_set_enabled");
    char key[400];
    if (int rc = enabled_key(user_id, profile, imdb_id, season, episode, key))
        return rc;
    if (!csv_ok(track_ids_csv)) {
        lvsf_set_err("cloud_set_enabled: track_ids_csv must be comma-separated integers");
        return LVSF_ERR_INVALID_ARG;
    }
    if (int rc = kv_set(key, track_ids_csv))
        return rc;
    lvsf_set_status(LVSF_P_CLOUD, LVSF_ST_WORKING);
    return LVSF_OK;
}

// The extension to publish under: the result's ext, else the file name's
// last "." part, when it starts with ".", has at most 15 characters and no space.
const char *share_extension(const lvsf_result &r)
{
    // A file name movie.en.ass without an ext gives .ass. An ext that is present but fails the
    // test goes straight to .srt; the file name is not tried then. The file name must not be null
    // here, which check_filename ensures beforehand.
    const char *candidate = nullptr;
    if (r.ext && *r.ext)
        candidate = r.ext;
    else
        candidate = std::strrchr(r.filename, '.');
    if (candidate && candidate[0] == '.' && std::strlen(candidate) <= 15 && !std::strchr(candidate, ' '))
        return candidate;
    return ".srt";
}

// Refuses a file name that is missing or could name a path where it is stored.
int check_filename(const lvsf_result &r)
{
    if (!r.filename || !*r.filename || std::strpbrk(r.filename, "/\\")) {
        lvsf_set_err("cloud_share: result has no usable filename");
        return LVSF_ERR_INVALID_ARG;
    }
    return LVSF_OK;
}

// The code of a cloud call, noted as the cloud's message.
int noted(int rc)
{
    // Reads the last error, so it must run before another call can replace that message.
    lvsf_note_provider_code(LVSF_P_CLOUD, rc, lvsf_last_err(), lvsf_err_shown(), false);
    return rc;
}

// Uploads a downloaded result and stores its URL for the title.
int upload(const lvsf_result &result, const char *imdb, int season, int episode, char *out_url,
           size_t out_cap)
{
    // Three steps in a fixed order: encode, upload, then store the address. A failed upload
    // therefore leaves no key pointing at a file that is not there.
    const lvsf_result *r = &result;
    if (int rc = check_filename(*r))
        return rc;
    const char *ext = share_extension(*r);
    int32_t name_hash = 0;
    if (lvmhash_stable_utf8(r->filename, &name_hash) != LVMHASH_OK) {
        lvsf_set_err("cloud_share: filename is not UTF-8");
        return LVSF_ERR_INVALID_ARG;
    }
    lvsf_owned b64(lvsf_base64_encode(r->data, r->data_len));
    if (!b64)
        return LVSF_ERR_OOM;
    {
        // The block ends the document's life, and with it the copy of the encoded file, before the
        // second request is made.
        lvsf_jdoc doc;
        doc.SetObject();
        auto &a = doc.GetAllocator();
        const char *language = r->language ? r->language : "";
        doc.AddMember("Name", lvsf_jval(r->filename, a), a);
        doc.AddMember("Base64String", lvsf_jval(b64.get(), a), a);
        doc.AddMember("Extension", lvsf_jval(ext, a), a);
        doc.AddMember("Language", lvsf_jval(language, a), a);
        lvsf_jval selection(rapidjson::kObjectType);
        selection.AddMember("Id", lvsf_jval(r->id ? r->id : "", a), a);
        selection.AddMember("FileName", lvsf_jval(r->filename, a), a);
        selection.AddMember("Language", lvsf_jval(language, a), a);
        // A negative count is sent as 0.
        selection.AddMember("DownloadCount", r->download_count < 0 ? 0 : r->download_count, a);
        selection.AddMember("MatchMethod", r->match_method, a);
        doc.AddMember("Selection", selection, a);
        // The document has its own copy by now, so this frees one of two large texts before the
        // request builds yet another.
        b64.reset();
        if (int rc = post_json("/api/fs/cf", doc))
            return rc;
    }
    // Since the upload's answer is not read, the address is worked out here from the hash of the
    // file name and the extension. The hash is signed, so the number in the address may start with
    // a minus.
    const std::string url = std::string(lvsf_host(LVSF_P_CLOUD)) + "/dl/subtitles/" +
                            std::to_string(name_hash) + ext;
    // The file name ends the key, so several subtitles of one title each get their own entry, such
    // as QVM_ExternalSubtitle_tt0133093_1_2_a.srt.
    const std::string key = "QVM_ExternalSubtitle_" + std::string(imdb) + "_" +
                            std::to_string(season) + "_" + std::to_string(episode) + "_" +
                            r->filename;
    if (int rc = kv_set(key.c_str(), url.c_str()))
        return rc;
    // The subtitle is already shared at this point, so the message carries the address that the
    // buffer cannot hold.
    if (out_cap < url.size() + 1) {
        lvsf_set_err("cloud_share: shared, but out_cap is too small for %s", url.c_str());
        return LVSF_ERR_INVALID_ARG;
    }
    std::memcpy(out_url, url.c_str(), url.size() + 1);
    lvsf_set_status(LVSF_P_CLOUD, LVSF_ST_WORKING);
    return LVSF_OK;
}

} // namespace

int lvsf_cloud_get_enabled(const char *user_id, int profile, const char *imdb_id, int season,
                           int episode, char *out_csv, size_t out_cap)
{
    return noted(get_enabled(user_id, profile, imdb_id, season, episode, out_csv, out_cap));
}

int lvsf_cloud_set_enabled(const char *user_id, int profile, const char *imdb_id, int season,
                           int episode, const char *track_ids_csv)
{
    return noted(set_enabled(user_id, profile, imdb_id, season, episode, track_ids_csv));
}

// Checks all arguments before the download, so a bad call costs no request. Failures up to and
// including the download return without noted, those of the upload go through it.
int lvsf_cloud_share(int index, const char *imdb_id, int season, int episode, char *out_url,
                     size_t out_cap)
{
    if (out_url && out_cap)
        out_url[0] = '\0';
    if (!g_armed)
        return not_armed("cloud_share");
    const lvsf_result *r = lvsf_result_at(index);
    if (!r) {
        lvsf_set_err("cloud_share: index %d out of range", index);
        return LVSF_ERR_INVALID_ARG;
    }
    char imdb[32];
    if (!canonical_imdb(imdb_id, imdb)) {
        lvsf_set_err("cloud_share: imdb_id is not an IMDb id");
        return LVSF_ERR_INVALID_ARG;
    }
    if (season < 0 || episode < 0) {
        lvsf_set_err("cloud_share: season/episode must be >= 0");
        return LVSF_ERR_INVALID_ARG;
    }
    // The real length is known only after the download has settled name and extension; this turns
    // away a missing or hopelessly small buffer beforehand.
    if (!out_url || out_cap < k_min_url_cap) {
        lvsf_set_err("cloud_share: out_url/out_cap required");
        return LVSF_ERR_INVALID_ARG;
    }
    // Checked here to spare a useless download, and again in upload because the name may have
    // changed by then.
    if (int rc = check_filename(*r))
        return rc;
    if (int rc = lvsf_download(index))
        return rc; // the result's provider notes the failure
    // The download may rename the result after an archive member.
    return noted(upload(*lvsf_result_at(index), imdb, season, episode, out_url, out_cap));
}

void lvsf_cloud_disarm()
{
    g_armed = 0;
}

// Any nonzero flag arms and is stored as 1; the return value is the new state.
int lvsf_cloud_arm(int flag)
{
    g_armed = flag != 0;
    return g_armed;
}
