// Secrets: the registry of texts that never leave the library unmasked, and
// the redaction that masks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tavrin/tavrin_http_util.h"

// What a registered secret is in use as. Each holder has at most one live
// secret; registering its next one, or releasing it, supersedes the old one,
// which stays masked until the registry needs room. LVSF_SECRET_SUPERSEDED
// registers a secret that nothing holds.
enum lvsf_secret_holder {
    LVSF_SECRET_SUPERSEDED,
    LVSF_SECRET_REST_KEY,
    LVSF_SECRET_SUBDL_KEY,
    LVSF_SECRET_PASSWORD,
    LVSF_SECRET_TOKEN,
};

// Secret registry: superseded secrets are dropped, oldest first, once it
// holds eight; live ones never, and it grows for them. A secret under 4
// bytes is not registered (its holder's old one is still superseded).
// 0, or LVSF_ERR_OOM with the registry unchanged.
int lvsf_secret_add(const char *secret, lvsf_secret_holder holder = LVSF_SECRET_SUPERSEDED);
// Supersedes the live secret of holder.
void lvsf_secret_release(lvsf_secret_holder holder);
// Wipes the registry.
void lvsf_secrets_wipe();
// A malloc'd copy of len bytes with every secret replaced by "***" (raw,
// percent- or form-encoded, JSON-escaped, or with HTML/XML character
// references), and NUL bytes shown as "."; nullptr when memory runs out.
// Where secrets overlap, or one starts another, one mask covers them all. With max, the first max bytes of that copy, found without
// reading text further than they need.
char *lvsf_redact(const char *text, size_t len, size_t max = SIZE_MAX);
// Overwrites a heap text with zero bytes and frees it.
void lvsf_wipe_free(char *text);
// Owner of a heap text that is wiped when freed.
struct lvsf_wipe_deleter {
    void operator()(char *text) const { lvsf_wipe_free(text); }
};
using lvsf_wiped = std::unique_ptr<char, lvsf_wipe_deleter>;

// An allocator whose blocks are wiped before they are freed.
template <class T>
struct lvsf_wipe_alloc {
    using value_type = T;
    lvsf_wipe_alloc() = default;
    template <class U>
    lvsf_wipe_alloc(const lvsf_wipe_alloc<U> &) noexcept
    {
    }
    T *allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, size_t n)
    {
        tavrin_wipe(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const lvsf_wipe_alloc<U> &) const noexcept
    {
        return true;
    }
};

// A text that holds a secret (a header line, say): every block it leaves by
// growing, and its bytes when it ends, inline ones included, are wiped.
// Built with append, not "+", whose temporaries are not.
class lvsf_secret_string : public std::basic_string<char, std::char_traits<char>, lvsf_wipe_alloc<char>> {
public:
    using basic_string::basic_string;
    lvsf_secret_string(const lvsf_secret_string &) = delete;
    lvsf_secret_string &operator=(const lvsf_secret_string &) = delete;
    ~lvsf_secret_string() { tavrin_wipe(data(), capacity() + 1); }
};
