#include "services/i18n/csv.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {
    if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
  }

  CsvDocument Read() {
    while (pos_ < text_.size()) {
      if (IsLineBreak(text_[pos_])) {
        SkipLineBreak();
        continue;
      }
      ReadRecord();
    }
    return std::move(doc_);
  }

 private:
  // A lone CR counts as a line end too, so files saved by old tools still read.
  void SkipLineBreak() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  void SkipRestOfLine() {
    while (pos_ < text_.size() && !IsLineBreak(text_[pos_])) ++pos_;
    if (pos_ < text_.size()) SkipLineBreak();
  }

  void ReadRecord() {
    const int startLine = line_;
    const size_t startPos = pos_;
    CsvRecord record{startLine, {}};
    for (;;) {
      std::string field;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        if (!ReadQuoted(field)) {
          doc_.issues.push_back({startLine, "unterminated quoted field; record skipped"});
          // Everything after the stray quote was swallowed; read again from the next
          // line so that one typo costs one row, not the rest of the file.
          pos_ = startPos;
          line_ = startLine;
          SkipRestOfLine();
          return;
        }
        if (pos_ < text_.size() && text_[pos_] != ',' && !IsLineBreak(text_[pos_])) {
          doc_.issues.push_back({line_, "text after a closing quote; record skipped"});
          SkipRestOfLine();
          return;
        }
      } else {
        while (pos_ < text_.size() && text_[pos_] != ',' && !IsLineBreak(text_[pos_])) field += text_[pos_++];
      }
      record.fields.push_back(std::move(field));
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size()) SkipLineBreak();
      break;
    }
    doc_.records.push_back(std::move(record));
  }

  // Reads from an opening quote to its closing one; false when the text ends first.
  // Line breaks inside come out as "\n" whatever the file uses.
  bool ReadQuoted(std::string& field) {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          field += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        return true;
      }
      if (IsLineBreak(c)) {
        SkipLineBreak();
        field += '\n';
        continue;
      }
      field += c;
      ++pos_;
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  CsvDocument doc_;
};

}  // namespace

CsvDocument ParseCsv(std::string_view text) { return CsvReader(text).Read(); }
