// Helpers shared by the fuzz targets: NUL-terminated copies of the input and
// a private directory for offline-transport routes and answer files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "base/lvsf_json.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"

namespace fuzz {

// The input as a NUL-terminated string (inner NULs are kept).
inline std::string text(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

// Removes the directory's files and the directory itself.
inline void remove_dir(const std::string &dir)
{
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// A directory of this process, created on first use, removed at exit.
inline const std::string &work_dir()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/lvsf-fuzz-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        return std::string(tmpl);
    }();
    static bool registered = [] {
        std::atexit([] { remove_dir(work_dir()); });
        return true;
    }();
    (void)registered;
    return dir;
}

inline void write_file(const std::string &name, const void *data, size_t size)
{
    std::string path = work_dir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

inline void write_file(const std::string &name, const std::string &content)
{
    write_file(name, content.data(), content.size());
}

// The result table after a reader ran: drops the incomplete last record,
// requires the fields every kept record has, and requires the results JSON
// to be an array of one object per record (or the "[]" fallback that a text
// which is not UTF-8 gives).
inline void check_results()
{
    lvsf_pop_incomplete();
    int n = lvsubfetch_result_count();
    if (n < 0 || n > LVSF_MAX_RESULTS)
        __builtin_trap();
    for (int i = 0; i < n; i++) {
        const lvsf_result *r = lvsf_result_at(i);
        if (!r || !r->filename || !r->language || !r->ext || !r->id)
            __builtin_trap();
        if (r->rating_permille < -1 || r->rating_permille > 1000 || r->download_count < -1 ||
            r->hearing_impaired < -1 || r->hearing_impaired > 1)
            __builtin_trap();
    }
    const char *json = lvsubfetch_results_json();
    if (!json)
        __builtin_trap();
    lvsf_jdoc doc;
    if (!lvsf_json_parse(doc, json, std::strlen(json)) || !doc.IsArray())
        __builtin_trap();
    if (doc.Size() != static_cast<unsigned>(n) && doc.Size() != 0)
        __builtin_trap();
}

// A code, or what a reader found, must be one of the listed ones.
template <class Code>
void check_code(Code rc, std::initializer_list<Code> allowed)
{
    for (Code a : allowed) {
        if (rc == a)
            return;
    }
    __builtin_trap();
}

} // namespace fuzz
