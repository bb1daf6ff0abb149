// The regression driver of the ordinary (non-fuzzing) build: runs the fuzz
// target's entry point over every file of the folders and files given, so
// that a reader which breaks on a known input fails the tests without clang.
#include "FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

static bool runOne(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

int main(int argc, char** argv) {
    int inputs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                ok = runOne(f) && ok;
                ++inputs;
            }
        } else {
            ok = runOne(arg) && ok;
            ++inputs;
        }
    }
    std::printf("%d inputs run\n", inputs);
    // An empty corpus proves nothing: the seeds were not made.
    return ok && inputs > 0 ? 0 : 1;
}
