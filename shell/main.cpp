#include "shell/startup.h"

int main() { return tidemarsh::shell::Main(); }
