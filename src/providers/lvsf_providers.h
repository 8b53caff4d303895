// The provider table: for each provider bit, what a request must hold for
// it, its search by request, its download and its session reset. The slot
// names and built-in hosts sit below, in lvsf_slots, since the transport
// names providers in its messages too.
#pragma once

struct lvsf_outcome;
struct lvsf_query;
struct lvsf_result;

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

// The row of one provider bit, or nullptr.
const lvsf_provider_desc *lvsf_provider(unsigned bit);
// Forgets the session of one provider (a changed host, key or login).
void lvsf_reset_session(unsigned bit);
// Forgets every provider's session (a new transport, shutdown).
void lvsf_reset_sessions();
// Attaches the file of result index through its provider; an lvsf_error code.
int lvsf_download(int index);
