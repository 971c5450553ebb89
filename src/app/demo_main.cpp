#include <cstdio>
int main() {
    std::fputs("screenreel-demo: being built\n", stderr);
    return 2;
}
