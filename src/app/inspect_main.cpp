/*
 * Hands the command line to runInspect and returns its status.
 */
#include "app/inspect.h"

int main(int argc, char* argv[]) { return swlut::runInspect(argc, argv); }
