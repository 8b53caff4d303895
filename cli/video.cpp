/*
 * Turns a path or URL into a video record and fills in its size and hashes, from the local file or
 * from the document the library makes by asking the server. video_from only splits the name;
 * hash_video does the reading, and hash_for_search decides on top of it when a search may go on by
 * name alone. Failures travel in hash_outcome: a library code, or a reason for a local file, with
 * neither set on success.
 */
#include "video.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lvsubfetch.h"
#include "text.h"

namespace {

// Gives 0 to 15, or -1 for any other character: 'b' gives 1 + 10 = 11.
int hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Decodes in one pass: "%41" gives 4 * 16 + 1 = 65, an "A", and "%2541" gives "%41", not "A". A
// '%' without two hex digits after it is kept as it is.
std::string percent_decoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        int high = i + 2 < text.size() && text[i] == '%' ? hex_digit(text[i + 1]) : -1;
        int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The last part of a URL's path, decoded; a name that could leave a folder is "video".
std::string url_file_name(const std::string &url)
{
    // The search starts after "://" so that its slashes are not taken for the path. Without a path
    // the name becomes "video"; without a query or fragment the count is huge and substr stops at
    // the end.
    size_t path = url.find('/', url.find("://") + 3);
    std::string p = path == std::string::npos ? "" : url.substr(path, url.find_first_of("?#", path) - path);
    std::string name = percent_decoded(p.substr(p.rfind('/') + 1));
    // Decoding can bring in new slashes, so the name is cut again: "..%2Fx.mkv" decodes to
    // "../x.mkv" and ends as "x.mkv".
    if (size_t slash = name.find_last_of('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    return name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos ? "video" : name;
}

// The value of a member of the remote hashing document (compact, flat, no escapes).
std::string member(const std::string &doc, const std::string &name)
{
    // The quotes and colon in the key keep a name from matching inside a longer one. A string ends
    // at the next quote, a number at the next ',' or '}'; a member that is absent gives "".
    std::string key = "\"" + name + "\":";
    size_t at = doc.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    if (doc[at] == '"')
        return doc.substr(at + 1, doc.find('"', at + 1) - at - 1);
    return doc.substr(at, doc.find_first_of(",}", at) - at);
}

// No lines give "" rather than "[]", which hash_remote turns into a null pointer for the library.
std::string headers_json(const std::vector<std::string> &lines)
{
    if (lines.empty())
        return "";
    std::string json = "[";
    for (const auto &line : lines) {
        if (json.size() > 1)
            json += ',';
        append_json_string(json, line);
    }
    return json + "]";
}

hash_outcome hash_remote(video &v, const std::vector<std::string> &headers)
{
    char doc[512];
    std::string extra = headers_json(headers);
    int rc = lvsubfetch_hash_http_url(v.source.c_str(), extra.empty() ? nullptr : extra.c_str(), 3, doc,
                                      sizeof doc);
    // v is filled only after this check, so a failed request leaves it as it was.
    if (rc)
        return {rc, ""};
    v.remote_json = doc;
    v.size = std::stoll(member(v.remote_json, "file_size"));
    v.hash_osdb = member(v.remote_json, "osdb");
    v.hash_shooter = member(v.remote_json, "shooter");
    return {};
}

} // namespace

bool is_url(const std::string &text)
{
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

video video_from(const std::string &source)
{
    video v;
    v.source = source;
    v.remote = is_url(source);
    if (v.remote) {
        v.name = url_file_name(source);
    } else {
        size_t slash = source.find_last_of('/');
        v.name = slash == std::string::npos ? source : source.substr(slash + 1);
        // A file in the root folder keeps "/", as cutting at its slash would leave an empty folder
        // name.
        v.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : source.substr(0, slash);
    }
    return v;
}

std::string unreadable_reason(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    // Checked before open, which on a FIFO would wait for a writer.
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    return "";
}

std::string file_stem(const std::string &name)
{
    size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".mkv", is kept whole, since its stem would be
    // empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

hash_outcome hash_video(video &v, const std::vector<std::string> &headers)
{
    if (v.remote)
        return hash_remote(v, headers);
    if (std::string reason = unreadable_reason(v.source); !reason.empty())
        return {0, reason};
    v.size = lvsubfetch_file_size(v.source.c_str());
    if (v.size < 0)
        return {LVSF_ERR_INVALID_ARG, ""};
    // A hash that cannot be made does not fail the call: its message goes to the error field and
    // the other hash is still tried. The message is fetched before the next library call can
    // replace it.
    const char *osdb = lvsubfetch_hash_opensubtitles(v.source.c_str());
    (osdb ? v.hash_osdb : v.osdb_error) = osdb ? osdb : lvsubfetch_last_error();
    const char *shooter = lvsubfetch_hash_shooter(v.source.c_str());
    (shooter ? v.hash_shooter : v.shooter_error) = shooter ? shooter : lvsubfetch_last_error();
    return {};
}

int64_t refused_status(const video &v, const hash_outcome &hashed)
{
    if (!v.remote || hashed.library_code != LVSF_ERR_NOT_FOUND)
        return 0;
    // Asked for only after LVSF_ERR_NOT_FOUND; a status below 400 gives 0, which hash_for_search
    // takes as leave to go by name.
    int64_t status = lvsubfetch_provider_http_code(LVSF_P_CLOUD);
    return status >= 400 ? status : 0;
}

std::string refusal(const video &v, const hash_outcome &hashed)
{
    int64_t status = refused_status(v, hashed);
    return status ? "the server answered HTTP " + std::to_string(status) : "";
}

hash_outcome hash_for_search(video &v, const std::vector<std::string> &headers)
{
    hash_outcome hashed = hash_video(v, headers);
    // Applies to remote videos too; a size of exactly 65536 keeps its hashes, and an unknown size
    // (-1) is not taken for a short one.
    if (!hashed.library_code && hashed.reason.empty() && v.size >= 0 && v.size < k_least_video_size) {
        std::fprintf(stderr, "lvsubfetch: %s: %lld bytes, too short for a video's hash; searching by name\n",
                     printable(v.source).c_str(), static_cast<long long>(v.size));
        v.hash_osdb.clear();
        v.hash_shooter.clear();
        v.size = -1;
        return hashed;
    }
    // No name stands in for a video the server refuses (404, 403, ...).
    if (v.remote && hashed.library_code == LVSF_ERR_NOT_FOUND && !refused_status(v, hashed)) {
        std::fprintf(stderr, "lvsubfetch: %s: %s; searching by name\n", printable(v.source).c_str(),
                     printable(lvsubfetch_last_error()).c_str());
        // A fresh outcome turns the failure into a success; hash_remote has left v without hashes.
        return {};
    }
    return hashed;
}
