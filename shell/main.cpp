#include "shell/startup.h"

int main(int argc, char** argv) { return tidemarsh::shell::Main(argc, argv); }
