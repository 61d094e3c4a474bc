// frame/main.cpp -- the vandrel command; everything else lives in the library.
#include "frame/command_line.h"

int main(int argc, char** argv) { return vandrel::vandrel_main(argc, argv); }
