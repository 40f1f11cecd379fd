/*
 * Leaves argc and argv as they are: nothing needs preparing here.
 */
#include "console.h"

namespace dorvel_cli {

void PrepareConsole(int &argc, char **&argv) {
    (void)argc;
    (void)argv;
}

}  // namespace dorvel_cli
