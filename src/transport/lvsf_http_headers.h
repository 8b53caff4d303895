// Header lines as the JSON object the exports take and give, and the
// Content-Range value of a range answer.
#pragma once

#include <cstddef>
#include <cstdint>

// Header lines as a compact JSON object with values redacted; caller frees.
char *lvsf_headers_to_json(const char *const *lines, size_t count);
// headers_json into validated lines: 0, LVSF_ERR_INVALID_ARG or LVSF_ERR_OOM.
int lvsf_parse_headers_json(const char *headers_json, char ***out_lines, size_t *out_count);
void lvsf_free_lines(char **lines, size_t count);
// First byte and total of a Content-Range value; -1 unless both are known.
int lvsf_content_range_total(const char *value, int64_t *out_first, int64_t *out_total);
