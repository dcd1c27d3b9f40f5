// Reading a whole file into a fixed buffer, byte for byte and without text translation.
#pragma once
#include <cstdint>
#include <cstdio>

enum {
    FILEIO_CANNOT_READ = -1, // cannot be opened, is not a regular file, or a read failed
    FILEIO_TOO_LARGE = -2,   // more bytes than the buffer holds; nothing was read
};

// Reads the file at `path` into `buffer` (room for `size` bytes): the number of bytes
// read, or one of the FILEIO_ results. A file larger than the buffer is refused from its
// size before a byte is read; one that grows while it is read is stopped at the buffer's
// end and refused as well.
int32_t read_file(const char *path, uint8_t *buffer, int32_t size);
// The byte loop of read_file over an open file: the number of bytes read, or one of the
// FILEIO_ results. Never writes more than `size` bytes.
int32_t read_fileData(FILE *file, uint8_t *buffer, int32_t size);
