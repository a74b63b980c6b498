// Runs a fuzz target once over every file named on the command line (a
// folder stands for the files in it): how CI replays the stored bad files
// and a found crash is reproduced without libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int replay(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        int bad = 0;
        DIR *d = opendir(path.c_str());
        if (!d) return 1;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') bad |= replay(path + "/" + e->d_name);
        closedir(d);
        return bad;
    }
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(b.data(), b.size());
    return 0;
}

int main(int argc, char **argv) {
    int bad = 0, n = 0;
    for (int i = 1; i < argc; i++, n++) bad |= replay(argv[i]);
    std::printf("replayed %d argument(s)\n", n);
    return bad;
}
