// search/mpi_search.h -- the program as one process of an MPI job (built
// with VANDREL_MPI). A search started by mpirun or srun is one search: rank 0
// runs it as a single process would, owning screen, keyboard, log, search
// and results files and checkpoints, and hands trials to every rank (itself
// included); the other ranks only run the trials they are given and send
// back each converged classification in the binary results form with its
// trial record. -reports, -predict and -import run on rank 0 alone.
#pragma once

namespace vandrel {

// The whole program under MPI; main() returns its result. A process that no
// MPI launcher started, and a job of one process, are the plain program. Ranks other than 0 end with status 0 at
// once in every mode but -search. A fault that ends rank 0 (a user error
// with status 1) ends the job; so does a rank that dies, through mpirun.
int mpi_vandrel_main(int argc, char** argv);

}  // namespace vandrel
