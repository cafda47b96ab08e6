#include <cstdio>

int main() {
    std::fputs("Tilewall: not built yet\n", stderr);
    return 1;
}
