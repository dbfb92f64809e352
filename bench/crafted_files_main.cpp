// Writes the tests' crafted files (tests/support/crafted_files.h) into a folder, for bench/crafted.sh:
//   velmux_crafted_files FOLDER
// Prints each file's word and path, one file a line.

#include "crafted_files.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: velmux_crafted_files FOLDER\n", stderr);
        return 1;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        for (const auto& file : velmux_test::write_crafted_files(argv[1])) {
            std::printf("%s %s\n", file.name.c_str(), file.path.c_str());
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "velmux_crafted_files: %s\n", failure.what());
        return 1;
    }
    return 0;
}
