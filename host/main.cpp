// The Tessaly program: owns the process and hands it to the application.
#include "main.h"

int main(int argc, char** argv) {
    return tessaly::runTessaly(argc, argv);
}
