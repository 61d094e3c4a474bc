// frame/main.cpp -- the vandrel command; everything else lives in the library.
// Built with VANDREL_MPI, the same program runs as one process of an MPI job.
#include "frame/command_line.h"

#ifdef VANDREL_MPI
#include "search/mpi_search.h"

int main(int argc, char** argv) { return vandrel::mpi_vandrel_main(argc, argv); }
#else
int main(int argc, char** argv) { return vandrel::vandrel_main(argc, argv); }
#endif
