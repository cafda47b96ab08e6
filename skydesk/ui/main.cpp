#include <cstdio>

int main() {
    std::fputs("Skydesk: not built yet\n", stderr);
    return 1;
}
