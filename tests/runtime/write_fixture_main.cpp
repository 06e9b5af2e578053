// Writes the small show archive of the tests to the path given.
#include <cstdio>

#include "support/show_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
        return 2;
    }
    showfixture::Options options;
    options.frameCounts = {200, 100, 100, 100, 100, 100};
    return showfixture::writeShowArchive(argv[1], options) ? 0 : 1;
}
