/*
 * Gathers the videos of a folder, and of those below it when asked, and counts the entries left
 * out by kind. walk calls itself for subfolders with the same output lists, so one set of results
 * builds up over the whole tree, in the order the file system gives the entries, unsorted. An
 * unreadable folder becomes an entry in errors and the walk goes on with the rest.
 */
#include "walk.h"

#include <filesystem>

#include "text.h"

namespace fs = std::filesystem;

namespace {

const char *const k_video_exts[] = {"3gp", "asf", "avi", "divx", "flv", "m2ts", "m4v", "mkv", "mov", "mp4",
                                    "mpeg", "mpg", "mts", "ogv", "rm", "rmvb", "ts", "vob", "webm", "wmv"};

// Lowercased.
const char *const k_system_folders[] = {"@eadir", "#recycle", "#snapshot", "@recycle", "@recently-snapshot",
                                        "$recycle.bin", "system volume information", "lost+found"};

// Compares exactly, so the caller lowercases the name first and the tables hold lowercase rows.
bool listed(const std::string &lower, const auto &table)
{
    for (const char *row : table)
        if (lower == row)
            return true;
    return false;
}

// The folder argument itself has an empty path below, which must not give its entries a leading
// slash.
std::string joined(const std::string &a, const std::string &b)
{
    return a.empty() ? b : a + "/" + b;
}

} // namespace

bool has_video_ext(const std::string &name)
{
    size_t dot = name.rfind('.');
    // "x." has no extension, while ".mkv" has one and is later counted by walk as hidden.
    return dot != std::string::npos && dot + 1 < name.size() && listed(ascii_lower(name.substr(dot + 1)), k_video_exts);
}

bool is_sample_name(const std::string &name)
{
    std::string stem = ascii_lower(name.substr(0, name.rfind('.')));
    const std::string word = "sample", separators = "-._ ";
    if (stem == word)
        return true;
    // The strict size check keeps the index inside the stem. "sample-x" matches through its '-',
    // "sampler" does not.
    bool starts = stem.size() > word.size() && stem.compare(0, word.size(), word) == 0 &&
                  separators.find(stem[word.size()]) != std::string::npos;
    bool ends = stem.size() > word.size() && stem.compare(stem.size() - word.size(), word.size(), word) == 0 &&
                separators.find(stem[stem.size() - word.size() - 1]) != std::string::npos;
    return starts || ends;
}

void walk(const std::string &dir, const std::string &below, bool recursive, std::vector<found_video> &videos,
          std::vector<folder_error> &errors, left_out &skipped)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry &e = *it;
        std::string name = e.path().filename().string();
        std::error_code kind_ec;
        // A link to a folder is neither folder nor video here, which keeps the walk from going
        // round in circles; a link to a regular file still counts as a file.
        bool folder = !e.is_symlink(kind_ec) && e.is_directory(kind_ec);
        bool video = !folder && e.is_regular_file(kind_ec) && has_video_ext(name);
        // Comes before the counting, so skipped holds only videos and, with recursive, folders.
        if (folder ? !recursive : !video)
            continue;
        std::string lower = ascii_lower(name);
        // The first match decides, so an entry is counted once: ".sample" is hidden, not a sample.
        if (name[0] == '.')
            skipped.hidden++;
        else if (folder && listed(lower, k_system_folders))
            skipped.system++;
        else if (folder ? lower == "sample" || lower == "samples" : is_sample_name(name))
            skipped.sample++;
        else if (folder)
            walk(e.path().string(), joined(below, name), true, videos, errors, skipped);
        else
            videos.push_back({e.path().string(), joined(below, name)});
    }
    // Set when the folder could not be opened or when reading stopped midway; videos found before
    // that stay in the list.
    if (ec)
        errors.push_back({dir, ec.message()});
}
