#include "restaurant-pos/src/lib/run.hpp"

int main(int argc, char** argv) { tovira::run(argc, argv); }
