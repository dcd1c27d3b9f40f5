// Runs a fuzz target over every file of its corpus folders, without libFuzzer: the corpus
// replay of `make test` (sanitizer build) and a way to reproduce a finding under gdb.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int runFile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 0;
}

int main(int argc, char **argv)
{
    int files = 0, failures = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            failures += runFile(argv[i]);
            files++;
            continue;
        }
        DIR *d = opendir(argv[i]);
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            failures += runFile(std::string(argv[i]) + "/" + e->d_name);
            files++;
        }
        closedir(d);
    }
    printf("replayed %d inputs\n", files);
    return failures ? 1 : 0;
}
