// XML-RPC response reader: a pull parser over a byte range that builds a
// tree of lvsf_xv nodes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int LVSF_XV_NIL = 0;
constexpr int LVSF_XV_STRING = 1; // also base64 (undecoded) and untyped values
constexpr int LVSF_XV_INT = 2;
constexpr int LVSF_XV_DOUBLE = 3;
constexpr int LVSF_XV_BOOL = 4;
constexpr int LVSF_XV_STRUCT = 5;
constexpr int LVSF_XV_ARRAY = 6;

constexpr int LVSF_XV_MAX_DEPTH = 32;
constexpr size_t LVSF_XV_MAX_CHILDREN = 100000;

// One value. Scalars own their text (references decoded, untrimmed), or
// hold only its span in the input (see lvsf_xmlrpc_parse); structs and
// arrays own their children, structs also the parallel names.
struct lvsf_xv {
    int type;
    char *text;
    size_t count;
    char **names;
    lvsf_xv **items;
    const char *span; // with text nullptr: the scalar's characters in the input
    size_t span_len;
};

// The value of a methodResponse, or nullptr for malformed input or lack of
// memory. *is_fault (when given) is 1 for a fault response, whose value is
// returned like any other. A scalar text longer than copy_max bytes that
// holds no reference is not copied: its node keeps its span in data, valid
// while data is (read it with lvsf_xv_chars). Free the tree with
// lvsf_xv_free.
lvsf_xv *lvsf_xmlrpc_parse(const char *data, size_t len, int *is_fault,
                           size_t copy_max = SIZE_MAX);
// The first struct member with exactly this name, or nullptr.
lvsf_xv *lvsf_xv_get(const lvsf_xv *node, const char *name);
// The text of a scalar member (nil included), or nullptr (also for a text
// kept as a span).
const char *lvsf_xv_str(const lvsf_xv *node, const char *name);
// The characters of a scalar member, copied or kept as a span: false when
// there is none. A copied text counts up to its first NUL.
bool lvsf_xv_chars(const lvsf_xv *node, const char *name, const char **chars, size_t *len);
// Frees the node and everything below it, without recursion.
void lvsf_xv_free(lvsf_xv *node);
