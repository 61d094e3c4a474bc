// frame/record_ledger.h -- the records a run holds when a stop unwinds.
// A stopped run leaves its records wherever it was: in the registries, in
// the spare lists, and in the locals of the readers and builders it was
// in, which the unwinding drops. Ending the process would reclaim them;
// a caller that goes on after a stop (stops that unwind, frame/failure.h)
// needs them back. So while stops unwind, every record is entered here by
// the operation that makes it and struck off by the one that releases it,
// and release_ledger_records() then deletes what is left, each record
// alone: what a record points to is a record of the ledger too, and what
// it holds by value (vectors, texts) goes with it. Outside that mode
// entering does nothing.
#pragma once

#include <cstddef>

namespace vandrel {

// Starts (1) or stops (0) entering new records; set with the unwinding of
// stops. Striking off works in either mode.
void set_record_ledger(int on_p);

// Enters a new record with the function that deletes it alone.
void enter_record(void* record, void (*delete_alone)(void*));

// Strikes a record off before it is deleted; nothing for one not entered.
void strike_record(const void* record);

// Records entered and not struck off.
[[nodiscard]] std::size_t ledger_size();

// Slots of the ledger's index, which with the entries is the memory it
// holds (4 bytes a slot, 16 an entry).
[[nodiscard]] std::size_t ledger_slots();

// Deletes every record entered and not struck off, each alone, and empties
// the ledger. Whatever pointed at them (registries, spare lists) must have
// been emptied first.
void release_ledger_records();

// The record operations allocate and delete through these two, so that the
// ledger sees every record: make_record<T>(args) in place of new T{args},
// delete_record(p) in place of delete p.
template <class T>
void delete_record_alone(void* record) {
  delete static_cast<T*>(record);
}

template <class T, class... Args>
[[nodiscard]] T* make_record(Args&&... args) {
  T* record = new T{static_cast<Args&&>(args)...};
  enter_record(record, &delete_record_alone<T>);
  return record;
}

template <class T>
void delete_record(T* record) {
  if (record == nullptr) return;
  strike_record(record);
  delete record;
}

}  // namespace vandrel
