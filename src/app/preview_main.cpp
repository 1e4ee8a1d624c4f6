/*
 * Hands the command line to runPreview and returns its exit status unchanged.
 */
#include "app/preview.h"

int main(int argc, char* argv[]) { return swlut::runPreview(argc, argv); }
