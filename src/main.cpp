/*
 * Passes the command line on to a run() that never returns.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) {
    tavro::run(argc, argv);
}
