#include "app/entry.h"

int main(int argc, char** argv) { return velmo::Entry::main(argc, argv); }
