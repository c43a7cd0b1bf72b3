// Writes the tests' tiny speech model to the path given (the end-to-end tests put it into the
// app's data folder).
#include <cstdio>
#include <string>

#include "stt/tiny_model.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!tavro::test::write_tiny_whisper_model(argv[1], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
