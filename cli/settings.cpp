/*
 * Finds and parses the settings file. read_settings loads the whole text through read_text, splits
 * it into lines and stores each value through the member pointer k_keys holds for its key.
 * Problems do not stop the program here: they are collected in the warnings of the returned
 * settings, and the lines that parse still count.
 */
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A new key needs a row here and a field in settings; the parser itself stays as it is.
const struct {
    const char *key;
    std::optional<std::string> settings::*field;
    bool secret; // the file must not be readable by others when it holds one
} k_keys[] = {
    {"rest-key", &settings::rest_key, true},   {"subdl-key", &settings::subdl_key, true},
    {"rest-user", &settings::rest_user, false}, {"rest-password", &settings::rest_password, true},
    {"lang", &settings::lang, false},           {"providers", &settings::providers, false},
};

std::string trimmed(const std::string &s)
{
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Closes the descriptor on every return path of read_text; a copy of this object would close it a
// second time.
struct fd_closer {
    int fd;
    ~fd_closer() { close(fd); }
};

// The file's text and mode; false with a warning when it exists but cannot be read.
bool read_text(const std::string &path, std::string &text, mode_t &mode, std::vector<std::string> &warnings)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file, or a path component that is not a directory, just means there are no
        // settings.
        if (errno != ENOENT && errno != ENOTDIR)
            warnings.push_back("cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    fd_closer closer{fd};
    struct stat st;
    // Asked of the open descriptor, not the path, so type and mode belong to the very file that is
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        warnings.push_back("cannot read " + path + ": not a regular file");
        return false;
    }
    mode = st.st_mode;
    char piece[4096];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            warnings.push_back("cannot read " + path + ": " + std::strerror(errno));
            return false;
        }
        text.append(piece, static_cast<size_t>(n));
    }
}

} // namespace

std::string settings_path(const char *xdg_config_home, const char *home)
{
    if (xdg_config_home && xdg_config_home[0] == '/')
        return std::string(xdg_config_home) + "/lvsubfetch/config";
    if (home && *home)
        return std::string(home) + "/.config/lvsubfetch/config";
    return "";
}

settings read_settings(const std::string &path)
{
    settings s;
    std::string text;
    mode_t mode = 0;
    if (path.empty() || !read_text(path, text, mode, s.warnings))
        return s;
    bool holds_secret = false;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        // The first trim stops at a carriage return, so a CRLF line "lang = en \r" needs a second
        // one to lose the blank before it.
        if (!line.empty() && line.back() == '\r')
            line = trimmed(line.substr(0, line.size() - 1));
        // Without a final newline end is text.size(), and this step past it ends the loop.
        start = end + 1;
        number++;
        if (line.empty() || line[0] == '#')
            continue;
        std::string where = path + ":" + std::to_string(number) + ": ";
        // Only the first '=' splits, so "rest-password = a=b" gives the value "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            s.warnings.push_back(where + "expected key = value");
            continue;
        }
        std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        bool known = false;
        for (const auto &k : k_keys) {
            if (key != k.key)
                continue;
            known = true;
            // The key still counts as known, and a value from an earlier line stays: "lang = en"
            // followed by "lang =" leaves "en".
            if (value.empty())
                break;
            s.*k.field = value;
            holds_secret = holds_secret || k.secret;
        }
        if (!known)
            s.warnings.push_back(where + "unknown key '" + key + "'");
    }
    // Mode 0644 leaves 044 under the mask and warns, 0600 leaves 0. The values are returned in
    // both cases.
    if (holds_secret && (mode & 077)) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
        s.warnings.push_back(path + " holds keys or a password but its mode " + octal +
                             " opens it to other users; chmod 600 " + path);
    }
    return s;
}
