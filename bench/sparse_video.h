// The video of the hash benchmarks: a sparse file of several GiB with real
// bytes in every region that a hash reads, in a directory of its own.
#pragma once

#include <cstdint>
#include <string>

#include "sparse_file.h"
#include "temp_dir.h"

constexpr int64_t k_video_size = 6LL * 1024 * 1024 * 1024 + 12345;

struct SparseVideo {
    SparseVideo()
    {
        std::string bytes(65536, '\0');
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<char>(i * 131 + 7);
        lvsf_test::make_sparse_file(path, k_video_size,
                                    {{0, bytes},
                                     {k_video_size / 3, bytes},
                                     {2 * (k_video_size / 3), bytes},
                                     {k_video_size - 65536, bytes}});
    }
    lvsf_test::TempDir dir;
    const std::string path = dir.path() + "/video.mkv";
};
