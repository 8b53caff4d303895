// The videos of a folder, without what a NAS, a desktop or a release leaves beside them.
#pragma once

#include <string>
#include <vector>

struct found_video {
    std::string path, below; // below: the path below the folder argument
};

struct folder_error {
    std::string dir, reason;
};

// What a walk left out, by kind.
struct left_out {
    int hidden = 0; // files and folders whose name starts with a dot ("._x.mkv", ".@__thumb")
    int system = 0; // folders a NAS or an OS keeps ("@eaDir", "$RECYCLE.BIN", "lost+found")
    int sample = 0; // "Sample" folders and videos named as samples ("x-sample.mkv")
};

bool has_video_ext(const std::string &name);
// Whether a video's file name marks it as a release's sample: its stem is
// "sample" or begins or ends with it after a '-', '.', '_' or space.
bool is_sample_name(const std::string &name);

// Adds the videos of dir (below: its path below the folder argument) and, with
// recursive, of the folders under it, not following links, to videos; a
// folder that cannot be read is added to errors, what is left out to skipped.
void walk(const std::string &dir, const std::string &below, bool recursive, std::vector<found_video> &videos,
          std::vector<folder_error> &errors, left_out &skipped);
