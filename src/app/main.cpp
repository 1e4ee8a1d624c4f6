/*
 * Program entry that returns what runSwLut makes of the command line.
 */
#include "app/driver.h"

int main(int argc, char* argv[]) { return swlut::runSwLut(argc, argv); }
