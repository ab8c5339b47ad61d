#include "standalone/Banner.h"

#include <iostream>

int main(int, char**) {
    Tessra::printBenchmarkBanner(std::cout);
    return 0;
}
