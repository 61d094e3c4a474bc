// tests/frame/record_ledger_test.cpp -- the ledger of records kept while
// stops unwind: what is made and not released is deleted by
// release_ledger_records, each record once (a leak or a double delete is
// a sanitizer report), and nothing is entered outside that mode.
#include "frame/record_ledger.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/classification.h"
#include "data/database_registry.h"
#include "data/data_file.h"
#include "data/header_file.h"

using namespace vandrel;

TEST(RecordLedger, ReleasesWhatAStoppedRunLeftEachRecordOnce) {
  set_record_ledger(1);
  // A database with two attributes, each with its statistics and
  // diagnostics records, left as a stop would leave it; and a released
  // classification, struck off by its free operation.
  const database_DS d_base = create_database();
  for (int i = 0; i < 2; ++i) {
    int input_error = 0;
    d_base->att_info[static_cast<std::size_t>(i)] =
        create_att_DS(i, &input_error, 3, 0.0, 0.0, 0.0, i == 0 ? "discrete" : "real",
                      i == 0 ? "nominal" : "location", "a", nullptr, nullptr);
  }
  free_clsf_DS(create_clsf_DS());
  set_record_ledger(0);
  // The database, two attributes, one statistics and one diagnostics record each.
  EXPECT_EQ(7u, ledger_size());
  release_ledger_records();
  EXPECT_EQ(0u, ledger_size());

  // Outside the mode nothing is entered.
  const database_DS unlisted = create_database();
  EXPECT_EQ(0u, ledger_size());
  free_database_DS(unlisted);
}

TEST(RecordLedger, RecordsEnteredAndStruckOffDoNotGrowTheTable) {
  set_record_ledger(1);
  std::vector<int*> kept;
  for (int i = 0; i < 4000; ++i) kept.push_back(make_record<int>(i));
  const std::size_t slots_for_kept = ledger_slots();
  // Runs that each make and release their records leave struck-off slots
  // behind: the table is rebuilt for the live records, not doubled.
  for (int run = 0; run < 200; ++run) {
    std::vector<int*> made;
    for (int i = 0; i < 1000; ++i) made.push_back(make_record<int>(i));
    for (int* p : made) delete_record(p);
  }
  EXPECT_EQ(4000u, ledger_size());
  // (Doubled whenever half its slots are used, struck-off ones counted, it
  // would reach 32 times its size for the kept records.)
  EXPECT_LE(ledger_slots(), 8 * slots_for_kept);
  // Every kept record is still found when struck off.
  for (int i = 0; i < 2000; ++i) delete_record(kept[static_cast<std::size_t>(i)]);
  EXPECT_EQ(2000u, ledger_size());
  set_record_ledger(0);
  release_ledger_records();  // deletes the other 2000, each once
  EXPECT_EQ(0u, ledger_size());
  EXPECT_EQ(0u, ledger_slots());
}
