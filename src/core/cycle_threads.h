// core/cycle_threads.h -- how many threads the update cycle shares its work
// out over. By default, as many as the processors the process may run on
// (its CPU affinity, so that a batch scheduler's limit is honoured);
// OMP_NUM_THREADS sets the number, as for other numeric software. Below a
// size of work the cycle stays on one thread: there, starting the threads
// would cost more than it saves. The number never changes a result.
#pragma once

namespace vandrel {

// The number of threads from the text of OMP_NUM_THREADS (null when it is
// not set) and the processors of the affinity mask: the variable's first
// number when it is a positive integer (a list such as "4,2" gives 4), else
// affinity_count (at least 1).
[[nodiscard]] int threads_from(const char* omp_num_threads, int affinity_count);

// The processors the process may run on: those of its affinity mask, also
// when OMP_PROC_BIND has bound the calling thread to one of them.
[[nodiscard]] int processors_of_process();

// threads_from(OMP_NUM_THREADS, processors_of_process()), as they are now.
[[nodiscard]] int default_cycle_threads();

// The threads the cycle may use: default_cycle_threads() as it was at the
// first call, or what set_cycle_threads set.
[[nodiscard]] int cycle_threads();

// Sets the threads the cycle may use; 0 goes back to the default.
void set_cycle_threads(int n_threads);

// The smallest work (cases x classes x attributes of one cycle) that is
// shared out over the threads.
[[nodiscard]] double share_threshold();

// Sets that threshold (for tests and for measuring it); a negative value
// goes back to the measured one.
void set_share_threshold(double work);

// The threads for a cycle of this much work: 1 below the threshold, else
// cycle_threads().
[[nodiscard]] int threads_for_work(double work);

// Runs step(context, i, thread) for every i in 0 .. n - 1, each once and in
// no set order, over up to n_threads threads (thread: 0 .. n_threads - 1,
// the one that runs the step), and returns when all are done. With one
// thread the steps run in order on the calling thread. Calls do not nest.
void share_out_steps(int n_threads, int n, void (*step)(void*, int, int), void* context);

// share_out_steps with body(i, thread) for a step.
template <class F>
void share_out(int n_threads, int n, F& body) {
  share_out_steps(
      n_threads, n, [](void* f, int i, int thread) { (*static_cast<F*>(f))(i, thread); }, &body);
}

}  // namespace vandrel
