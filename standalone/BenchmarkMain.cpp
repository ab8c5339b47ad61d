#include "standalone/Banner.h"

#include <iostream>

// The benchmark build ignores its command line by design.
int main(int, char**) {
    Tessra::printBenchmarkBanner(std::cout);
    return 0;
}
