/*
 * Hands the arguments to RunGame and exits with its result.
 */
#include "app/GameApp.h"

int main(int argc, char** argv) { return RunGame(argc, argv); }
