// frame/record_ledger.cpp -- the ledger of live records kept while stops
// unwind: each record with the function that deletes it alone, in the order
// entered, and an open-addressing index from a record to its entry. A
// header may declare a hundred thousand attributes, each a few records, so
// entering and striking stay a few probes each, and the release walks the
// records in the order they were made, which is mostly the order they lie
// in memory.
#include "frame/record_ledger.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

struct ledger_entry {
  const void* record = nullptr;
  void (*delete_alone)(void*) = nullptr;  // null: struck off
};

struct ledger_table {
  std::vector<ledger_entry> entries;  // in the order entered, struck-off ones included
  // Entry number + 1 of each indexed record, 0 for a free slot; a power of
  // two in size (or empty), at most half of it used.
  std::vector<std::uint32_t> index;
  std::size_t n_live = 0;  // entries not struck off
};

int g_ledger_on_p = 0;
ledger_table g_ledger;

std::size_t slot_of(const void* record, std::size_t mask) {
  // Records are 8-byte aligned: the low bits carry nothing. The low bits of
  // a product depend only on the low bits of the key, and records of one
  // size often lie a power of two apart, so the product's high half, which
  // every bit of the key reaches, is folded into the bits the mask keeps.
  const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record) >> 3);
  const std::uint64_t product = key * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(product ^ (product >> 32)) & mask;
}

void index_entry(ledger_table* t, std::size_t number) {
  const std::size_t mask = t->index.size() - 1;
  std::size_t i = slot_of(t->entries[number].record, mask);
  while (t->index[i] != 0) i = (i + 1) & mask;
  t->index[i] = static_cast<std::uint32_t>(number + 1);
}

// Drops the struck-off entries (the order of the others kept) and indexes
// the rest in a table of at least four slots per entry (1024 at the least):
// its size follows the live records, so that records entered and struck off
// run after run never grow it.
void rebuild(ledger_table* t) {
  t->entries.erase(std::remove_if(t->entries.begin(), t->entries.end(),
                                  [](const ledger_entry& e) { return e.delete_alone == nullptr; }),
                   t->entries.end());
  std::size_t size = 1024;
  while (size < 4 * (t->entries.size() + 1)) size *= 2;
  t->index.assign(size, 0);
  for (std::size_t n = 0; n < t->entries.size(); ++n) index_entry(t, n);
}

}  // namespace

void set_record_ledger(int on_p) { g_ledger_on_p = on_p; }

void enter_record(void* record, void (*delete_alone)(void*)) {
  if (g_ledger_on_p != 1) return;
  ledger_table* t = &g_ledger;
  // An index at most half used, struck-off entries included, keeps the
  // probes short.
  if (2 * (t->entries.size() + 1) > t->index.size()) rebuild(t);
  t->entries.push_back(ledger_entry{record, delete_alone});
  index_entry(t, t->entries.size() - 1);
  ++t->n_live;
}

void strike_record(const void* record) {
  ledger_table* t = &g_ledger;
  if (t->n_live == 0) return;
  const std::size_t mask = t->index.size() - 1;
  for (std::size_t i = slot_of(record, mask); t->index[i] != 0; i = (i + 1) & mask) {
    ledger_entry& e = t->entries[t->index[i] - 1];
    if (e.record == record && e.delete_alone != nullptr) {
      e.delete_alone = nullptr;
      --t->n_live;
      return;
    }
  }
}

std::size_t ledger_size() { return g_ledger.n_live; }

std::size_t ledger_slots() { return g_ledger.index.size(); }

void release_ledger_records() {
  ledger_table left;
  std::swap(left, g_ledger);
  for (const ledger_entry& e : left.entries) {
    if (e.delete_alone != nullptr) e.delete_alone(const_cast<void*>(e.record));
  }
}

}  // namespace vandrel
