// Helpers shared by the fuzz targets: NUL-terminated copies of the input and
// a private directory for offline-transport routes and answer files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <unistd.h>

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

} // namespace fuzz
