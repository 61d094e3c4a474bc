// tests/search/pair_check.cpp -- what a start of a search would find on
// disk, for the SIGKILL script (tests/search/sigkill_search.sh): the search
// file's trial count, and whether the results a start reads, or a previous
// results file kept by a save in progress, are the search file's best
// trials, classification i with the score of trial i. Reads the files with
// the program's own readers and changes nothing.
//
//   vandrel_pair_check STEM
//
// prints one line: "trials T saved S pair P kept K kept_pair Q", T the
// search file's n (-1 with no search file), S the classifications of the
// results a start reads (-1 with none), P 1 when those results and the
// search file make one pair (no results and no search file also count),
// K the kept previous files, Q 1 when one of them makes a pair with the
// search file (an empty one, the mark of no results, pairs with none).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/classification.h"
#include "frame/command_line.h"
#include "frame/globals.h"
#include "results/results_io.h"
#include "search/search_file.h"
#include "search/trials.h"

using namespace vandrel;

namespace {

long long size_of(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The scores of a results file's classifications, best first.
std::vector<double> saved_scores(const std::string& name) {
  const int none[] = {END_OF_INT_LIST};
  std::vector<clsf_DS> seq = get_clsf_seq(name.c_str(), 0, 0, 0, "results", none);
  std::vector<double> scores;
  for (const classification* c : seq) scores.push_back(c->log_a_x_h);
  free_clsf_seq(&seq);
  return scores;
}

// Scores equal to the 8 significant digits of a text results file: the
// relative difference of two roundings is at most 2^-24.
bool same_score(double a, double b) {
  return std::fabs(a - b) <= 5.960465e-08 * (std::fabs(a) + std::fabs(b)) / 2.0;
}

// 1 when the results file (size -1: none, 0: the empty mark) and the search
// (null: no search file) make one pair.
int pair_p(const std::string& results, const search* s) {
  const long long size = size_of(results);
  if (size <= 0) return s == nullptr ? 1 : 0;
  if (s == nullptr) return 0;
  const std::vector<double> scores = saved_scores(results);
  if (static_cast<int>(scores.size()) > search_n_tries(s)) return 0;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (!same_score(scores[i], s->tries[i]->ln_p)) return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vandrel_pair_check STEM\n", stderr);
    return 2;
  }
  init();
  G_stream = nullptr;
  G_log_file_fp = nullptr;
  const std::string stem = argv[1];
  search_DS s = nullptr;
  if (std::FILE* fp = std::fopen((stem + ".sch").c_str(), "r")) {
    s = get_search_from_file(fp, (stem + ".sch").c_str());
    std::fclose(fp);
  }
  // A start reads the binary form first.
  const std::string results = size_of(stem + ".reb") >= 0 ? stem + ".reb" : stem + ".res";
  const long long results_size = size_of(results);
  const int n_saved =
      results_size > 0 ? static_cast<int>(saved_scores(results).size()) : -1;
  int n_kept = 0;
  int kept_pair = 0;
  for (const char* form : {".reb", ".res"}) {
    const std::string kept = previous_results_name(stem + form);
    if (size_of(kept) < 0) continue;
    ++n_kept;
    if (pair_p(kept, s) == 1) kept_pair = 1;
  }
  std::printf("trials %d saved %d pair %d kept %d kept_pair %d\n", s != nullptr ? s->n : -1,
              n_saved, pair_p(results, s), n_kept, kept_pair);
  if (s != nullptr) free_search_DS(s);
  return 0;
}
