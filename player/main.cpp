#include <cstdio>

int main() {
    std::fputs("Player: not built yet\n", stderr);
    return 1;
}
