// A video named on the command line, local or remote, and its hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct video {
    std::string source; // the path or URL as given
    std::string name;   // its file name: the path's last part, or the URL path's, decoded
    std::string dir;    // the folder holding a local video; "" for a remote one
    bool remote = false;
    int64_t size = -1; // -1 when unknown
    std::string hash_osdb, hash_shooter; // "" when the file has none
    std::string osdb_error, shooter_error; // the library's message for a missing local hash
    std::string remote_json;             // the remote hashing document
};

bool is_url(const std::string &text);
// The record for a path or URL, not yet hashed.
video video_from(const std::string &source);
// Why a local path is no video file to read, or "" when it is one.
std::string unreadable_reason(const std::string &path);
// The name, stem and extension split of a file name: "a.b.mkv" gives "a.b".
std::string file_stem(const std::string &name);

struct hash_outcome {
    int library_code = 0; // an LVSF_ERR_* code when the library failed
    std::string reason;   // why a local file cannot be read
};
// Fills the size and hashes; remote videos are fetched by byte ranges with
// the extra header lines.
hash_outcome hash_video(video &v, const std::vector<std::string> &headers);
// The status of 400 or more that a remote video's server answered its
// hashing with (hashed.library_code LVSF_ERR_NOT_FOUND), else 0.
int64_t refused_status(const video &v, const hash_outcome &hashed);
// "the server answered HTTP N" for that status, "" when there is none.
std::string refusal(const video &v, const hash_outcome &hashed);
// Below this size a file holds no video, and the hash of its bytes finds
// only what others hashed from broken files (every empty file has one hash).
constexpr int64_t k_least_video_size = 65536;
// hash_video for a search: a video shorter than k_least_video_size, or
// one whose server serves no byte ranges (any status below 400 but 206 to a
// range request), is left without hashes and size, with a line saying so,
// and the search goes by name; a refused_status fails as hash_video does.
hash_outcome hash_for_search(video &v, const std::vector<std::string> &headers);
