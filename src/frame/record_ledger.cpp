// frame/record_ledger.cpp -- the ledger of live records kept while stops
// unwind: a map from each record to the function that deletes it alone.
#include "frame/record_ledger.h"

#include <unordered_map>
#include <utility>

namespace vandrel {

namespace {
int g_ledger_on_p = 0;
std::unordered_map<const void*, void (*)(void*)> g_records;  // record -> delete_alone
}  // namespace

void set_record_ledger(int on_p) { g_ledger_on_p = on_p; }

void enter_record(void* record, void (*delete_alone)(void*)) {
  if (g_ledger_on_p == 1) g_records[record] = delete_alone;
}

void strike_record(const void* record) {
  if (!g_records.empty()) g_records.erase(record);
}

std::size_t ledger_size() { return g_records.size(); }

void release_ledger_records() {
  std::unordered_map<const void*, void (*)(void*)> left;
  left.swap(g_records);
  for (const auto& [record, delete_alone] : left) delete_alone(const_cast<void*>(record));
}

}  // namespace vandrel
