// quenby: the command-line converter.

#include "cli/run.h"

int main(int argc, char** argv) { return quenby::cli::RunQuenby(argc, argv); }
