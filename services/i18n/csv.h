#pragma once
// A CSV reader for the translation table: UTF-8 with an optional byte-order mark, CRLF
// or LF line ends, and RFC 4180 quoting (a quoted field may hold commas, doubled quotes
// and line breaks). A quote inside an unquoted field is taken literally, as
// spreadsheets write it.
//
// The reader never gives up on the whole text: a broken record is reported with the line
// it starts on and skipped, and reading goes on with the next line.

#include <string>
#include <string_view>
#include <vector>

struct CsvRecord {
  int line = 0;  // where the record starts, from 1
  std::vector<std::string> fields;
};

struct CsvIssue {
  int line = 0;
  std::string message;
};

struct CsvDocument {
  std::vector<CsvRecord> records;  // empty lines give no record
  std::vector<CsvIssue> issues;
};

CsvDocument ParseCsv(std::string_view text);
