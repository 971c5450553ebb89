#include <cstdio>
int main() {
    std::fputs("screenreel: the command line is being built\n", stderr);
    return 2;
}
