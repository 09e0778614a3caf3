// Makes a benchmark tree: tallymap_bench_gen OUT_DIR [--files N] [--folders M] [--seed S]
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

#include "TreeGen.h"

namespace {

int Usage()
{
    std::cerr
        << "usage: tallymap_bench_gen OUT_DIR [--files N] [--folders M] [--seed S]\n"
           "  makes OUT_DIR/tree (default 1000000 files in 50000 folders) and OUT_DIR/stamp;\n"
           "  does nothing when the stamp already matches\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::TreeSpec shape;
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long value = 0;
        if ((arg == "--files" || arg == "--folders" || arg == "--seed") && i + 1 < argc) {
            // ParseCount gets the argument after the option, and ++i steps past it so the loop
            // does not take the value for the folder.
            if (!bench::ParseCount(argv[++i], value)) {
                std::cerr << "tallymap_bench_gen: " << arg << " needs a whole number >= 0\n";
                return 2;
            }
            if (arg == "--files")
                shape.files = value;
            else if (arg == "--folders")
                shape.folders = value;
            else
                shape.seed = std::uint64_t(value);
        } else if (!arg.empty() && arg[0] != '-' && outDir.empty()) {
            // One folder is accepted. A second one, an empty argument, an unknown option or an
            // option with no value after it (`--files` as the last word) ends in the usage text.
            outDir = arg;
        } else {
            return Usage();
        }
    }
    if (outDir.empty())
        return Usage();

    bench::TreeInfo info;
    std::string error;
    // A tree that could not be made ends with status 1, while a wrong command line ends with 2, so
    // a calling script can tell the two apart.
    if (!bench::EnsureTree(outDir, shape, info, error, std::cout)) {
        std::cerr << "tallymap_bench_gen: " << error << "\n";
        return 1;
    }
    // The counts are read from info.shape, which EnsureTree was given to fill, and not from the
    // shape asked for on the command line.
    std::cout << "files " << info.shape.files << ", folders " << info.shape.folders << ", bytes "
              << info.bytes << "; top folders " << info.topFolders << ", loose files "
              << info.looseFiles << ", depth max " << info.maxDepth << " mean " << info.meanDepth
              << ", fan-out max " << info.maxFanOut << ", files in one folder max "
              << info.maxFilesInFolder << "\n";
    return 0;
}
