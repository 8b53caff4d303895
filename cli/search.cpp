/*
 * Turns the command line and a video into one JSON request, runs the library's search with it, and
 * prints what the library then holds. Nothing is handed from run_search to print_search_outcome:
 * results and statuses stay in the library, so the printing must follow the search it reports. The
 * tables read them back by result index and by provider bit.
 */
#include "search.h"

#include <algorithm>
#include <cstdio>

#include "failure.h"
#include "lvsubfetch.h"
#include "providers.h"
#include "text.h"
#include "time_limit.h"

namespace {

std::string match_name(int method)
{
    return method == LVSF_MATCH_HASH ? "hash" : method == LVSF_MATCH_IMDB ? "imdb"
         : method == LVSF_MATCH_FULLTEXT ? "fulltext" : "unknown";
}

std::string number_or_dash(int value)
{
    return value < 0 ? "-" : std::to_string(value);
}

bool any_provider_asked()
{
    // LVSF_P_CLOUD has to be the highest provider bit; this loop and the one in print_statuses
    // would miss a provider above it.
    for (int bit = 1; bit <= LVSF_P_CLOUD; bit <<= 1)
        if (lvsubfetch_provider_status(bit) != LVSF_ST_NOT_QUERIED)
            return true;
    return false;
}

void print_results()
{
    int n = lvsubfetch_result_count();
    // The header is row 0, so it counts toward the widths and rows[0] exists even with no results.
    std::vector<std::vector<std::string>> rows = {
        {"#", "provider", "lang", "match", "downloads", "rating", "hi", "file"}};
    for (int i = 0; i < n; i++) {
        int rating = lvsubfetch_result_rating_permille(i);
        char rating_text[16] = "-";
        // The rating is cut to one decimal, not rounded: 876 gives 876 / 100 = 8 and 87 % 10 = 7,
        // so "8.7". A negative rating keeps the "-".
        if (rating >= 0)
            std::snprintf(rating_text, sizeof rating_text, "%d.%d", rating / 100, rating / 10 % 10);
        int hi = lvsubfetch_result_hearing_impaired(i);
        rows.push_back({std::to_string(i), provider_name(lvsubfetch_result_provider(i)),
                        lvsubfetch_result_language_tag(i), match_name(lvsubfetch_result_match_method(i)),
                        number_or_dash(lvsubfetch_result_download_count(i)), rating_text,
                        hi < 0 ? "-" : hi ? "yes" : "no", printable(lvsubfetch_result_filename(i))});
    }
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++)
            width[c] = std::max(width[c], row[c].size());
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            line += row[c];
            // Each column is padded to its widest cell plus two spaces. The last one gets no
            // padding, so lines have no trailing blanks.
            if (c + 1 < row.size())
                line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

// A line for each provider asked: its status, HTTP code and failure; one
// that --timeout cut off says so.
void print_statuses(const options &o)
{
    std::printf("\n");
    int out_of_time = unanswered_providers().out_of_time;
    for (int bit = 1; bit <= LVSF_P_CLOUD; bit <<= 1) {
        int status = lvsubfetch_provider_status(bit);
        // Tested before the status, so a provider that ran out of time gets its line even if its
        // status is LVSF_ST_NOT_QUERIED.
        if ((out_of_time & bit) && o.timeout > 0) {
            std::printf("%-13s gave no answer in %d s\n", provider_name(bit), o.timeout);
            continue;
        }
        if (status == LVSF_ST_NOT_QUERIED)
            continue;
        std::string failure = provider_failure(bit);
        std::printf("%-13s %-29s HTTP %lld%s%s\n", provider_name(bit),
                    lvsubfetch_status_name(static_cast<unsigned>(status)),
                    static_cast<long long>(lvsubfetch_provider_http_code(bit)), failure.empty() ? "" : "  ",
                    failure.c_str());
    }
}

// The tags of --lang, in its order: the codes as get reads them ("br_pt" is
// Brazilian Portuguese for the search too); none without --lang.
std::optional<std::string> language_tags(const options &o)
{
    if (!o.lang)
        return std::nullopt;
    std::string tags;
    // "a|b,c" becomes the tags of a, b and c in one flat list. An empty --lang still returns a
    // string, so the request then carries an empty "lang" member.
    for (const std::string &item : comma_items(*o.lang))
        for (const std::string &code : split_items(item, '|')) // get's "a|b" alternatives, all searched
            if (!code.empty())
                tags += (tags.empty() ? "" : ",") + std::string(lvsubfetch_lang_tag(code.c_str()));
    return tags;
}

// The search request for the command line and a video (may be none).
std::string search_request(const options &o, const video *v, int providers)
{
    std::string r = "{";
    auto member = [&r](const char *name) {
        // A lone "{" means no member has been written yet; after that, each name is preceded by a
        // comma.
        if (r.size() > 1)
            r += ',';
        append_json_string(r, name);
        r += ':';
    };
    if (v) {
        member("filename");
        append_json_string(r, v->name);
        // A negative size stands for an unknown one and is left out, while 0 is sent.
        if (v->size >= 0) {
            member("file_size");
            r += std::to_string(v->size);
        }
        for (const auto &[name, hash] : {std::pair{"hash_osdb", &v->hash_osdb}, {"hash_shooter", &v->hash_shooter}})
            if (!hash->empty()) {
                member(name);
                append_json_string(r, *hash);
            }
    }
    for (const auto &[name, value] : {std::pair{"imdb_id", o.imdb}, {"query", o.query}, {"lang", language_tags(o)}})
        if (value) {
            member(name);
            append_json_string(r, *value);
        }
    // Either number brings both members: season 2 alone is sent as season 2 and episode 0.
    if (o.season || o.episode) {
        member("season");
        r += std::to_string(o.season);
        member("episode");
        r += std::to_string(o.episode);
    }
    if (providers) {
        member("providers");
        r += std::to_string(providers);
    }
    if (o.timeout > 0) {
        // The LL makes the product 64 bits wide; 3000000 seconds would overflow a 32-bit int once
        // turned into milliseconds.
        member("deadline_ms");
        r += std::to_string(o.timeout * 1000LL);
    }
    return r + "}";
}

} // namespace

int run_search(const options &o, const video *v, int providers)
{
    std::string request = search_request(o, v, providers);
    // Must stay a named local: it lives until the search has returned, so its scope covers the
    // whole call.
    search_bound bound;
    return lvsubfetch_search_ex(request.c_str());
}

void print_search_outcome(const options &o)
{
    // The JSON document is printed without checking that a provider was asked; only the tables
    // depend on that.
    if (o.json) {
        std::printf("%s\n", lvsubfetch_results_json());
    } else if (any_provider_asked()) {
        print_results();
        print_statuses(o);
    }
}
