// Opening a file that names settings or a network: only a regular file is read. A FIFO
// would block the start until someone writes to it; a device or a folder is no such file.
#pragma once
#include <cstdio>
#include <sys/stat.h>

// Opens `path` for reading without waiting on it. Null when it cannot be opened (errno
// says why) or is not a regular file (errno EINVAL, nothing left open). `st`, when given,
// receives what fstat says of the file opened.
FILE *regularfile_open(const char *path, struct stat *st = nullptr);
