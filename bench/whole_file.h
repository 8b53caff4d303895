// The plain cost of a file's bytes, for references: read whole with read(2)
// into a fresh block of its size.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

struct block_free {
    void operator()(char *p) const { std::free(p); }
};
using file_block = std::unique_ptr<char, block_free>;

// The size bytes of the file at path in a fresh block, a NUL after them;
// nullptr unless they were all there.
inline file_block read_whole(const std::string &path, size_t size)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    file_block block(static_cast<char *>(std::malloc(size + 1)));
    size_t got = 0;
    for (ssize_t n = 1; block && got < size && n > 0; got += n > 0 ? static_cast<size_t>(n) : 0)
        n = read(fd, block.get() + got, size - got);
    close(fd);
    if (!block || got != size)
        return nullptr;
    block.get()[size] = '\0';
    return block;
}
