// The XML-RPC reader over arbitrary bytes: a returned tree respects the
// depth and child limits, its node shapes match their types, and member
// lookups find the first member of a name.
#include <cstdint>
#include <cstring>

#include "providers/lvsf_osdb_xmlrpc.h"

namespace {

// Checks a node and then its children recursively, trapping on the first broken rule. The depth
// test comes before the descent, so it also bounds the recursion.
void walk(const lvsf_xv *v, int depth)
{
    if (!v || depth > LVSF_XV_MAX_DEPTH)
        __builtin_trap();
    bool container = v->type == LVSF_XV_STRUCT || v->type == LVSF_XV_ARRAY;
    if (v->type < LVSF_XV_NIL || v->type > LVSF_XV_ARRAY)
        __builtin_trap();
    if (!container) {
        if (!v->text || v->count || v->items || v->names)
            __builtin_trap();
        return;
    }
    // An empty container may have null arrays; they are required only once count is above zero.
    if (v->text || v->count > LVSF_XV_MAX_CHILDREN || (v->count && !v->items))
        __builtin_trap();
    if (v->type == LVSF_XV_STRUCT && v->count && !v->names)
        __builtin_trap();
    for (size_t i = 0; i < v->count; i++) {
        walk(v->items[i], depth + 1);
        if (v->type != LVSF_XV_STRUCT)
            continue;
        const char *name = v->names[i];
        if (!name)
            __builtin_trap();
        const lvsf_xv *found = lvsf_xv_get(v, name);
        size_t first = 0;
        // Stops at i at the latest, since names[i] matches itself. With names a, b, a and i = 2 it
        // stops at 0, so the lookup must return items[0].
        while (std::strcmp(v->names[first], name) != 0)
            first++;
        if (found != v->items[first])
            __builtin_trap();
        const char *s = lvsf_xv_str(v, name);
        bool scalar = found->type != LVSF_XV_STRUCT && found->type != LVSF_XV_ARRAY;
        // A container member must give null, and a scalar the node's own text pointer, not a copy.
        if ((s != nullptr) != scalar || (s && s != found->text))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fault = -1;
    lvsf_xv *root = lvsf_xmlrpc_parse(reinterpret_cast<const char *>(data), size, &fault);
    // The initial -1 traps too, so the parser has to set fault even when it returns no tree.
    if (fault != 0 && fault != 1)
        __builtin_trap();
    if (root) {
        // The root counts as depth 1.
        walk(root, 1);
        lvsf_xv_get(root, "status");
        lvsf_xv_str(root, "token");
    }
    lvsf_xv_free(root);
    return 0;
}
