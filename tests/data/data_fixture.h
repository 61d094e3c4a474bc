// tests/data/data_fixture.h -- what the data tests share: a temporary
// directory with the run-wide G_ variables set as init() leaves them (and
// restored afterwards), helpers that write header, text and binary data
// files and read them, and a regular-expression form of an exact text for
// death tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "frame/globals.h"
#include "test_support.h"

namespace vandrel_test {

// The exact text as an extended regular expression.
inline std::string exact_regex(const std::string& text) {
  std::string re;
  for (const char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) re.push_back('\\');
    re.push_back(c);
  }
  return re;
}

class DataTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    saved_db_list_ = vandrel::G_db_list;
    saved_pathname_ = vandrel::G_absolute_pathname;
    saved_format_ = vandrel::G_data_file_format;
    saved_log_ = vandrel::G_log_file_fp;
    saved_stream_ = vandrel::G_stream;
    const char* types[] = {"dummy", "none", "discrete", "real", "real_and_error"};
    for (int i = 0; i < vandrel::N_ATT_TYPES; ++i)
      std::strcpy(vandrel::G_att_type_data[i], types[i]);
    vandrel::G_absolute_pathname = "/cwd/";
    vandrel::G_data_file_format = "ascii";
    vandrel::G_log_file_fp = nullptr;
    vandrel::G_stream = nullptr;
    vandrel::G_prediction_p = 0;
    vandrel::G_training_clsf = nullptr;
  }
  void TearDown() override {
    for (vandrel::database_DS d : vandrel::G_db_list) {
      bool old = false;
      for (vandrel::database_DS s : saved_db_list_) old = old || s == d;
      if (!old) vandrel::free_database_DS(d);
    }
    vandrel::G_db_list = saved_db_list_;
    vandrel::G_absolute_pathname = saved_pathname_;
    vandrel::G_data_file_format = saved_format_;
    vandrel::G_log_file_fp = saved_log_;
    vandrel::G_stream = saved_stream_;
    vandrel::G_prediction_p = 0;
    vandrel::G_training_clsf = nullptr;
    vandrel::G_input_data_base = nullptr;
    TempDirTest::TearDown();
  }

  // Reads header and data files written from the texts (the data file's
  // name ends in ".db2", or ".dbb" when G_data_file_format is "binary").
  vandrel::database_DS read_db(const std::string& header, const std::string& data, int max_data = 0,
                               std::FILE* log = nullptr, std::FILE* stream = nullptr,
                               int reread_p = 0) {
    const std::string header_file = write_file("t.hd2", header);
    const std::string data_file =
        write_file(vandrel::G_data_file_format == "binary" ? "t.dbb" : "t.db2", data);
    std::FILE* fp = std::fopen(header_file.c_str(), "r");
    vandrel::database_DS d = vandrel::read_database(fp, log, data_file.c_str(), header_file.c_str(),
                                                    max_data, reread_p, stream);
    std::fclose(fp);
    return d;
  }

 private:
  std::vector<vandrel::database_DS> saved_db_list_;
  std::string saved_pathname_;
  std::string saved_format_;
  std::FILE* saved_log_ = nullptr;
  std::FILE* saved_stream_ = nullptr;
};

// A binary data file: the tag, the case length and the values, each written
// byte by byte in little-endian order.
inline std::string binary_data_file(int case_length, const std::vector<float>& values,
                                    const char* tag = ".db2-bin") {
  std::string bytes(tag, 8);
  auto put = [&bytes](std::uint32_t u) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<char>((u >> shift) & 0xffu));
  };
  put(static_cast<std::uint32_t>(case_length));
  for (const float v : values) {
    std::uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    put(u);
  }
  return bytes;
}

// The value at case i, attribute n.
inline float value_at(const vandrel::database* d, int i, int n) {
  return vandrel::datum_row(d, i)[n];
}

}  // namespace vandrel_test
