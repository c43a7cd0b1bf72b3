// tavro_asset_gen: turns the front-end output folder into the C++ source of the asset table.
//   tavro_asset_gen --input <folder> --output <file.cpp> --function <qualified name>
//                   [--quality 0..11] [--stamp <file>]
// The output is rewritten only when its text changes, so an unchanged front end costs no
// recompilation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "config/asset_gen/generator.hpp"

namespace fs = std::filesystem;

namespace {

// Status 2 marks a bad command line; main returns 1 when reading, building or writing fails.
int usage() {
    std::fprintf(stderr,
                 "usage: tavro_asset_gen --input <folder> --output <file.cpp> "
                 "--function <name> [--quality 0..11] [--stamp <file>]\n");
    return 2;
}

// Returns true when the file already holds these exact bytes or has been replaced. New text goes
// to a sibling ".tmp" file first, so a write that reports failure leaves the old output as it was.
bool write_if_changed(const fs::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string old(std::istreambuf_iterator<char>(in), {});
            // Returning before any write keeps the file's modification time, which is what spares
            // the recompilation.
            if (old == text) return true;
        }
    }
    fs::path tmp = path;
    tmp += ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename; otherwise
        // the tail of the text could still sit in the buffer.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path input, output, stamp;
    std::string function;
    int quality = 11;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Options come strictly in pairs, so a last argument without a value ends in the usage
        // text, whatever its name.
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--input") {
            input = value;
        } else if (arg == "--output") {
            output = value;
        } else if (arg == "--function") {
            function = value;
        } else if (arg == "--quality") {
            quality = std::atoi(value.c_str());
        } else if (arg == "--stamp") {
            stamp = value;
        } else {
            return usage();
        }
    }
    if (input.empty() || output.empty() || function.empty() || quality < 0 || quality > 11) {
        return usage();
    }

    auto files = tavro::asset_gen::read_folder(input);
    if (!files) {
        std::fprintf(stderr, "tavro_asset_gen: %s\n", files.error().c_str());
        return 1;
    }
    auto table = tavro::asset_gen::build_table(*files, quality,
                                               std::max(1u, std::thread::hardware_concurrency()));
    if (!table) {
        std::fprintf(stderr, "tavro_asset_gen: %s\n", table.error().c_str());
        return 1;
    }
    // A trailing slash leaves an empty filename, so it is dropped first. Only the last two
    // components reach the generated text: "/home/src/web/dist/" gives "web/dist", which keeps the
    // output independent of where the checkout lies.
    fs::path name = input.lexically_normal();
    if (name.filename().empty()) name = name.parent_path();
    std::string source = tavro::asset_gen::emit_source(
        *table, function, (name.parent_path().filename() / name.filename()).generic_string());
    std::error_code ec;
    // The error code is not checked here: if the folder is still missing, opening the temporary
    // file fails and write_if_changed reports it.
    fs::create_directories(output.parent_path(), ec);
    if (!write_if_changed(output, source)) {
        std::fprintf(stderr, "tavro_asset_gen: cannot write %s\n", output.c_str());
        return 1;
    }
    // Written on every successful run, even when the output was left alone, so its time can show
    // that the generator ran.
    if (!stamp.empty()) std::ofstream(stamp, std::ios::trunc) << files->size() << " files\n";
    return 0;
}
