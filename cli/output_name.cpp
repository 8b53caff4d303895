#include "output_name.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exit_code.h"
#include "lvsubfetch.h"
#include "options.h"
#include "text.h"

namespace {

const char *const k_subtitle_exts[] = {LVSF_SUBTITLE_EXTS};

// Whether ext (without its dot) is one the library takes for subtitles.
bool subtitle_ext(const std::string &ext)
{
    std::string lower = "." + ascii_lower(ext);
    for (const char *e : k_subtitle_exts)
        if (lower == e)
            return true;
    return false;
}

// text reduced to the bytes that keep accept, lowercased; "" when it had others.
template <class Accept> std::string only(const std::string &text, Accept accept)
{
    std::string out;
    for (unsigned char c : text) {
        // One refused byte empties the whole result instead of being dropped: "e/n" gives "", not
        // "en", and the caller then uses its default.
        if (!accept(c))
            return "";
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// The names in dir; none when it cannot be read.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent *e = readdir(d))
        names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

// The flags media servers add after a subtitle's language.
bool is_flag(const std::string &part)
{
    for (const char *flag : {"sdh", "hi", "cc", "forced", "default", "full"})
        if (part == flag)
            return true;
    return false;
}

// The tag of a language part: "und", or what lvsubfetch_lang_tag reads in
// it (a code, an alias, a tag with a region, an English name); "" for none.
std::string named_language_tag(const std::string &part)
{
    std::string tag = lvsubfetch_lang_tag(part.c_str());
    return tag != "und" || part == "und" ? tag : "";
}

// Moves tmp to path; without replace never over a name taken meanwhile.
int move_into_place(const std::string &tmp, const std::string &path, bool replace)
{
    if (replace)
        return rename(tmp.c_str(), path.c_str());
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the no-replace rename: a hard link refuses a taken name too.
    if (link(tmp.c_str(), path.c_str()) != 0)
        return -1;
    unlink(tmp.c_str());
    return 0;
}

// A new file beside path for its bytes: its descriptor and name, or -1.
int open_temporary(const std::string &path, std::string &tmp)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; attempt++) {
        tmp = dir + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".part";
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes all of data to fd; 0 or the errno of the failure.
int write_all(int fd, const unsigned char *data, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return fsync(fd) == 0 ? 0 : errno;
}

} // namespace

std::string subtitle_name(const std::string &stem, const std::string &tag, const std::string &ext)
{
    std::string plain = only(ext[0] == '.' ? ext.substr(1) : ext, [](unsigned char c) { return std::isalnum(c); });
    return stem + "." + tag + "." + (plain.empty() || plain.size() > 8 ? "srt" : plain);
}

std::vector<std::string> folder_names(const std::string &dir)
{
    std::vector<std::string> names = names_in(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<subtitle_there> subtitles_there(const std::string &dir, const std::vector<std::string> &names,
                                            const std::string &stem)
{
    std::vector<subtitle_there> found;
    const std::string prefix = stem + ".";
    for (auto at = std::lower_bound(names.begin(), names.end(), prefix);
         at != names.end() && at->compare(0, prefix.size(), prefix) == 0; ++at) {
        const std::string &name = *at;
        if (name.size() == prefix.size())
            continue;
        std::vector<std::string> parts = split_items(name.substr(stem.size() + 1), '.');
        struct stat st;
        // A link counts by what it leads to.
        if (!subtitle_ext(parts.back()) || stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        subtitle_there s{name, "", false};
        bool ours = true;
        for (size_t i = 0; i + 1 < parts.size() && ours; i++) {
            // A language comes first: "Movie.hi.srt" is Hindi, "Movie.en.hi.srt" hearing-impaired English.
            std::string part = ascii_lower(parts[i]);
            std::string tag = s.tag.empty() ? named_language_tag(part) : "";
            if (!tag.empty())
                s.tag = tag;
            else if (is_flag(part))
                s.forced = s.forced || part == "forced";
            else
                ours = false;
        }
        if (ours)
            found.push_back(s);
    }
    return found;
}

write_outcome write_refusal(const std::string &path, bool replace)
{
    std::string shown = printable(path);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return {EXIT_OK, ""};
    if (S_ISLNK(st.st_mode))
        return {EXIT_EXISTS, shown + " is a symbolic link; it is not followed, remove it first"};
    if (!S_ISREG(st.st_mode))
        return {EXIT_EXISTS, shown + " exists and is not a regular file"};
    if (!replace)
        return {EXIT_EXISTS, shown + " exists; use --force to overwrite it"};
    return {EXIT_OK, ""};
}

write_outcome write_file(const std::string &path, const unsigned char *data, size_t len, bool replace)
{
    if (write_outcome refused = write_refusal(path, replace); refused.code)
        return refused;
    std::string shown = printable(path);
    struct stat st;
    bool taken = lstat(path.c_str(), &st) == 0;
    std::string tmp;
    int fd = open_temporary(path, tmp);
    if (fd < 0)
        return {EXIT_IO, "cannot write " + shown + ": " + std::strerror(errno), errno};
    int failure = write_all(fd, data, len);
    if (close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && move_into_place(tmp, path, taken) != 0)
        failure = errno;
    if (failure) {
        unlink(tmp.c_str());
        if (failure == EEXIST)
            return {EXIT_EXISTS, shown + " appeared while writing; it is left alone"};
        return {EXIT_IO, "cannot write " + shown + ": " + std::strerror(failure), failure};
    }
    return {EXIT_OK, ""};
}

std::string make_folders(const std::string &base, const std::string &path)
{
    std::string at = base;
    for (const std::string &part : split_items(path, '/')) {
        if (part.empty())
            continue;
        at += "/" + part;
        if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
            return printable(at) + ": " + std::strerror(errno);
        struct stat st;
        if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return printable(at) + ": " + std::strerror(ENOTDIR);
    }
    return "";
}
