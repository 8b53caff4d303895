/*
 * Supplies the HTTP backends that a parameterised test suite runs against, plus the hooks that
 * print and name each case. The wrapper's two functions ask for the built-in table on every call
 * and forward to it with that table's own ctx.
 */
#include "cancel_backends.h"

#include "lvsubfetch.h"
#include "socket_http.h"

namespace lvsf_test {

namespace {

int wrapped_request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    const tavrin_http *inner = lvsubfetch_builtin_http();
    return inner->request(inner->ctx, req, status_out, err_out);
}

// The buffer came from the built-in backend's request, so it goes back to that same backend's
// free_buf.
void wrapped_free(void *, char *buf)
{
    const tavrin_http *inner = lvsubfetch_builtin_http();
    inner->free_buf(inner->ctx, buf);
}

const tavrin_http k_wrapper = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, wrapped_request, wrapped_free, 0};

} // namespace

void PrintTo(const backend_case &c, std::ostream *os)
{
    *os << c.name;
}

const backend_case k_cancel_backends[3] = {
    {"built-in", nullptr},
    {"wrapper of the built-in", &k_wrapper},
    {"shell", socket_http()},
};

std::string backend_case_name(const ::testing::TestParamInfo<backend_case> &info)
{
    // Dropping other characters turns "wrapper of the built-in" into "wrapperofthebuiltin";
    // GoogleTest rejects spaces and hyphens in test names.
    std::string name;
    for (const char *c = info.param.name; *c; c++)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))
            name += *c;
    return name;
}

} // namespace lvsf_test
