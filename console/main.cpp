#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    std::printf("Morvane8n\nusage: Morvane8n [-switches] script.pde\n");
    return argc < 2 ? 1 : 0;
}
