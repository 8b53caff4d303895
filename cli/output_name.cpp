#include "output_name.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lvsubfetch.h"
#include "options.h"
#include "text.h"

namespace {

const char *const k_subtitle_exts[] = {"srt", "ass", "ssa", "sub", "vtt", "smi", "txt"};

// text reduced to the bytes that keep accept, lowercased; "" when it had others.
template <class Accept> std::string only(const std::string &text, Accept accept)
{
    std::string out;
    for (unsigned char c : text) {
        if (!accept(c))
            return "";
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// The table's REST code of a language ("pt-br", "en"), "" when unknown.
std::string rest_code(const std::string &code)
{
    if (code.empty() || code.find(',') != std::string::npos)
        return "";
    return lvsubfetch_lang_to_rest(code.c_str());
}

bool exists_without_following(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string language_tag(const std::string &code)
{
    std::string rest = rest_code(code);
    if (rest.empty()) {
        std::string plain = only(code, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
        return plain.empty() || plain.size() > 16 ? "und" : plain;
    }
    size_t dash = rest.find('-');
    if (dash == std::string::npos)
        return rest;
    std::string base = rest.substr(0, dash), region = rest.substr(dash + 1);
    // Portuguese of Portugal is plain "pt"; the region marks the other variant.
    if (region == base)
        return base;
    for (char &c : region)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base + "-" + region;
}

std::string subtitle_name(const std::string &stem, const std::string &tag, const std::string &ext)
{
    std::string plain = only(ext[0] == '.' ? ext.substr(1) : ext, [](unsigned char c) { return std::isalnum(c); });
    return stem + "." + tag + "." + (plain.empty() || plain.size() > 8 ? "srt" : plain);
}

bool has_subtitle(const std::string &dir, const std::string &stem, const std::string &languages)
{
    for (const std::string &code : comma_items(languages))
        for (const std::string &tag : {language_tag(code), std::string(lvsubfetch_lang_to_osdb(code.c_str()))})
            for (const char *ext : k_subtitle_exts)
                if (!code.empty() && exists_without_following(dir + "/" + stem + "." + tag + "." + ext))
                    return true;
    return false;
}

int write_stdout(const unsigned char *data, size_t len)
{
    if (std::fwrite(data, 1, len, stdout) == len && std::fflush(stdout) == 0)
        return EXIT_OK;
    std::fprintf(stderr, "lvsubfetch: cannot write to standard output: %s\n", std::strerror(errno));
    return EXIT_IO;
}

write_outcome write_file(const std::string &path, const unsigned char *data, size_t len, bool replace)
{
    std::string shown = printable(path);
    struct stat st;
    bool taken = lstat(path.c_str(), &st) == 0;
    if (taken && S_ISLNK(st.st_mode))
        return {EXIT_EXISTS, shown + " is a symbolic link; it is not followed, remove it first"};
    if (taken && !S_ISREG(st.st_mode))
        return {EXIT_EXISTS, shown + " exists and is not a regular file"};
    if (taken && !replace)
        return {EXIT_EXISTS, shown + " exists; use --force to overwrite it"};
    // O_NOFOLLOW and O_EXCL keep a link planted since the check from being followed.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (taken ? O_TRUNC : O_EXCL);
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) {
        if (errno == EEXIST || errno == ELOOP)
            return {EXIT_EXISTS, shown + " appeared while writing; it is left alone"};
        return {EXIT_IO, "cannot write " + shown + ": " + std::strerror(errno)};
    }
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    int write_errno = errno;
    if (close(fd) != 0 && done == len) {
        write_errno = errno;
        done = 0;
    }
    if (done < len) {
        if (!taken)
            unlink(path.c_str());
        return {EXIT_IO, "cannot write " + shown + ": " + std::strerror(write_errno)};
    }
    return {EXIT_OK, ""};
}
