/*
 * Hands the command line to run and does nothing else itself.
 */
#include "restaurant-pos/src/shell/run.hpp"

int main(int argc, char** argv) { tovira::run(argc, argv); }
