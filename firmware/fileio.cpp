#include "firmware/fileio.h"

#include <sys/stat.h>

int32_t read_fileData(FILE *file, uint8_t *buffer, int32_t size)
{
    int32_t count = 0;
    int c;
    while ((c = getc(file)) != EOF) {
        if (count >= size)
            return FILEIO_TOO_LARGE;
        buffer[count++] = static_cast<uint8_t>(c);
    }
    return ferror(file) ? FILEIO_CANNOT_READ : count;
}

int32_t read_file(const char *path, uint8_t *buffer, int32_t size)
{
    if (!path || size < 0)
        return FILEIO_CANNOT_READ;
    FILE *file = fopen(path, "rb");
    if (!file)
        return FILEIO_CANNOT_READ;
    // Refuse from the size alone, so an oversized file never touches the buffer; a
    // directory or a device has no size worth trusting and is not a firmware file.
    struct stat info;
    int32_t result;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        result = FILEIO_CANNOT_READ;
    else if (info.st_size > size)
        result = FILEIO_TOO_LARGE;
    else
        result = read_fileData(file, buffer, size);
    fclose(file);
    return result;
}
