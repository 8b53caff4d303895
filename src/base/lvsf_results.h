// The result table of the last search and what a search ends with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// What a service's answer says of the video a subtitle was made for, beside
// its file name; none: nullptr or 0. The fit compares them with the request.
struct lvsf_facts {
    char *release;       // the release name the subtitle was made for
    char *title;         // the movie's or series' title
    int year;
    int64_t imdb;        // the movie's or episode's IMDb id, as a number
    int64_t imdb_parent; // an episode's series
    int season, episode;
};

// One search result. Owned fields are malloc'd and freed with the record.
struct lvsf_result {
    int provider;        // LVSF_P_* bit
    char *filename;
    char *language;
    char *ext;
    char *id;
    char *link;          // the provider's own download reference
    char *data;          // downloaded bytes (NUL-terminated copy kept)
    size_t data_len;
    int downloaded;
    int download_count;  // -1 unknown
    int rating_permille; // -1 unknown
    int hearing_impaired; // -1 unknown
    int match_method;    // LVSF_MATCH_*
    int index;           // table position when added
    char *uploader;
    char *url;           // direct download URL
    int fit;             // how its name fits the request (LVSF_FIT_* of lvsubfetch.h)
    int fit_rank;        // ranking key within a match method, lower first; 0 unranked
    lvsf_facts facts;    // what the service says of the subtitle's video
};

constexpr int LVSF_MAX_RESULTS = 256;

// Redirected (lvsf_results_redirect): appends to this thread's target, the
// table only when none is set. A fresh record, or nullptr when 256 are live.
lvsf_result *lvsf_add_result(int provider);
lvsf_result *lvsf_result_at(int index);
// A text field of a result, "" out of range or when the field is none.
const char *lvsf_result_text(int index, char *lvsf_result::*field);
// The downloaded bytes of a result and their length, or nullptr (length 0)
// before its download.
const unsigned char *lvsf_result_data(int index, size_t *len);
void lvsf_free_result(lvsf_result *r);
// Sets a fact from an answer's text: the release name or title (false when
// memory runs out; an empty text is none), an IMDb id in any form holding its
// digits, a year, season or episode from its digits (0 none).
bool lvsf_fact_text(char **fact, const char *text, size_t len);
int64_t lvsf_fact_imdb(const char *text);
int lvsf_fact_number(const char *text);
// One text of a live result and what it becomes.
struct lvsf_text_change {
    char **field;
    const char *text;
};
// Points each field at a copy of its text. The texts they held stay allocated
// until the table is reset, since a shell may still read them through pointers
// the accessors gave out. false, every field unchanged, when memory runs out.
bool lvsf_replace_texts(std::initializer_list<lvsf_text_change> changes);
// Redirected, as lvsf_add_result: drops the target's last record when it
// lacks filename, language, ext or id.
void lvsf_pop_incomplete();
// Frees every result.
void lvsf_results_free();
// Empties results, last error, last HTTP code, statuses and slot codes.
void lvsf_reset_search();
lvsf_result *lvsf_results_base();
// Redirected, as lvsf_add_result: the target's count.
int lvsf_result_count_internal();
void lvsf_set_result_count(int count);
// The search's result code from the folded provider code and the queried mask.
int lvsf_combine(int code, unsigned mask);

// The results one provider's part of a search adds while it runs (see
// lvsf_outcome), in the order it added them; freed with the sink unless
// folded.
struct lvsf_result_sink {
    std::vector<lvsf_result> results;
    lvsf_result_sink();
    ~lvsf_result_sink();
    lvsf_result_sink(const lvsf_result_sink &) = delete;
    lvsf_result_sink &operator=(const lvsf_result_sink &) = delete;
};
// Sends this thread's lvsf_add_result, lvsf_pop_incomplete and
// lvsf_result_count_internal to sink (nullptr: the result table again); the
// previous target.
lvsf_result_sink *lvsf_results_redirect(lvsf_result_sink *sink);
// Moves the sink's results to the end of the current target, as far as it
// has room; the rest are freed.
void lvsf_results_fold(lvsf_result_sink &sink);
