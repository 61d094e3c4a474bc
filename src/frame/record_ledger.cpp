// frame/record_ledger.cpp -- the ledger of live records kept while stops
// unwind: an open-addressing table from each record to the function that
// deletes it alone. A header may declare a hundred thousand attributes, each
// a few records, so entering and striking stay a few probes each.
#include "frame/record_ledger.h"

#include <cstdint>
#include <vector>

namespace vandrel {

namespace {

struct ledger_slot {
  const void* record = nullptr;            // null: empty
  void (*delete_alone)(void*) = nullptr;   // null with a record: struck off (a tombstone)
};

struct ledger_table {
  std::vector<ledger_slot> slots;  // a power of two in size, or empty
  std::size_t n_live = 0;          // records entered and not struck off
  std::size_t n_used = 0;          // slots holding a record, tombstones included
};

int g_ledger_on_p = 0;
ledger_table g_ledger;

std::size_t slot_of(const void* record, std::size_t mask) {
  // Records are 8-byte aligned: the low bits carry nothing; a multiplicative
  // hash spreads the rest.
  const auto key = reinterpret_cast<std::uintptr_t>(record) >> 3;
  return static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ULL) & mask;
}

// Doubles the table (or starts it) and enters the live records again,
// dropping the tombstones.
void regrow(ledger_table* t) {
  const std::size_t size = t->slots.empty() ? 1024 : 2 * t->slots.size();
  std::vector<ledger_slot> old(size);
  old.swap(t->slots);
  t->n_used = 0;
  t->n_live = 0;
  for (const ledger_slot& s : old) {
    if (s.record != nullptr && s.delete_alone != nullptr) {
      std::size_t i = slot_of(s.record, size - 1);
      while (t->slots[i].record != nullptr) i = (i + 1) & (size - 1);
      t->slots[i] = s;
      ++t->n_used;
      ++t->n_live;
    }
  }
}

}  // namespace

void set_record_ledger(int on_p) { g_ledger_on_p = on_p; }

void enter_record(void* record, void (*delete_alone)(void*)) {
  if (g_ledger_on_p != 1) return;
  ledger_table* t = &g_ledger;
  // At most half the slots used, tombstones included, keeps the probes short.
  if (2 * (t->n_used + 1) > t->slots.size()) regrow(t);
  const std::size_t mask = t->slots.size() - 1;
  std::size_t i = slot_of(record, mask);
  while (t->slots[i].record != nullptr) i = (i + 1) & mask;
  t->slots[i] = ledger_slot{record, delete_alone};
  ++t->n_used;
  ++t->n_live;
}

void strike_record(const void* record) {
  ledger_table* t = &g_ledger;
  if (t->n_live == 0) return;
  const std::size_t mask = t->slots.size() - 1;
  for (std::size_t i = slot_of(record, mask); t->slots[i].record != nullptr; i = (i + 1) & mask) {
    if (t->slots[i].record == record && t->slots[i].delete_alone != nullptr) {
      t->slots[i].delete_alone = nullptr;
      --t->n_live;
      return;
    }
  }
}

std::size_t ledger_size() { return g_ledger.n_live; }

void release_ledger_records() {
  ledger_table left;
  std::swap(left, g_ledger);
  for (const ledger_slot& s : left.slots) {
    if (s.record != nullptr && s.delete_alone != nullptr) s.delete_alone(const_cast<void*>(s.record));
  }
}

}  // namespace vandrel
