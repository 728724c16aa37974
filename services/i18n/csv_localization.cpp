/*
 * Turns CSV text into a table with one cell per language for each key, then answers lookups by the
 * index of the chosen language. The parser keeps only rows as wide as the header, which lets
 * Translate() index a row's cells without a bounds check. A lookup that finds no text gives back
 * the key, so an empty table still works. The stored language is read once, at construction, and
 * written on each accepted change.
 */
#include "services/i18n/csv_localization.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/log.h"
#include "services/i18n/csv.h"

namespace {

void Report(std::string_view source, int line, std::string_view message) {
  Log::Warning("I18N: " + std::string(source) + ":" + std::to_string(line) + ": " + std::string(message));
}

}  // namespace

TranslationTable ParseTranslations(std::string_view csvText, std::string_view sourceName) {
  const CsvDocument doc = ParseCsv(csvText);
  for (const CsvIssue& issue : doc.issues) Report(sourceName, issue.line, issue.message);

  TranslationTable table;
  if (doc.records.empty()) {
    Log::Warning("I18N: " + std::string(sourceName) + " has no rows; texts show their keys");
    return table;
  }
  const CsvRecord& header = doc.records.front();
  // A header of "key" alone names no language, so it is refused like a wrong first cell.
  if (header.fields.size() < 2 || header.fields.front() != "key") {
    Report(sourceName, header.line, "the first row must be \"key\" followed by the language names; table not used");
    return table;
  }
  table.languages.assign(header.fields.begin() + 1, header.fields.end());
  const size_t width = header.fields.size();

  std::map<std::string, int, std::less<>> firstLine;
  for (auto row = doc.records.begin() + 1; row != doc.records.end(); ++row) {
    if (row->fields.size() != width) {
      Report(sourceName, row->line,
             "expected " + std::to_string(width) + " fields, found " + std::to_string(row->fields.size()) +
                 "; row skipped");
      continue;
    }
    const std::string& key = row->fields.front();
    if (key.empty()) {
      Report(sourceName, row->line, "empty key; row skipped");
      continue;
    }
    if (auto seen = firstLine.find(key); seen != firstLine.end()) {
      Report(sourceName, row->line,
             "key \"" + key + "\" repeats line " + std::to_string(seen->second) + "; this row is used");
    } else {
      firstLine.emplace(key, row->line);
    }
    // A repeated key overwrites the earlier cells, so the last row wins.
    table.texts[key].assign(row->fields.begin() + 1, row->fields.end());
  }
  return table;
}

TranslationTable LoadTranslations(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Log::Error("I18N: cannot read " + file.string() + "; texts show their keys");
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseTranslations(text.str(), file.string());
}

CsvLocalization::CsvLocalization(TranslationTable table, PreferenceStore& prefs)
    : table_(std::move(table)), prefs_(prefs) {
  if (table_.languages.empty()) table_.languages = {"English", "Russian", "Spanish"};
  int index = -1;
  if (prefs_.HasKey(kLanguageKey)) {
    const std::string stored = prefs_.GetString(kLanguageKey, kDefaultLanguage);
    index = IndexOf(stored);
    if (index < 0)
      Log::Warning("I18N: the stored language \"" + stored + "\" is not in the table; using " +
                   std::string(kDefaultLanguage));
  }
  // Without the default language in the table IndexOf() gives -1 and max() makes it 0, the first
  // column; the list is not empty by now, so that index exists.
  if (index < 0) index = std::max(0, IndexOf(kDefaultLanguage));
  current_ = index;
}

int CsvLocalization::IndexOf(std::string_view language) const {
  const auto it = std::find(table_.languages.begin(), table_.languages.end(), language);
  return it == table_.languages.end() ? -1 : static_cast<int>(it - table_.languages.begin());
}

std::string_view CsvLocalization::CurrentLanguage() const { return table_.languages[current_]; }

bool CsvLocalization::SetCurrentLanguage(std::string_view language) {
  const int index = IndexOf(language);
  if (index < 0) {
    Log::Warning("I18N: unknown language \"" + std::string(language) + "\"; staying with " +
                 table_.languages[current_]);
    return false;
  }
  current_ = index;
  // The name is stored rather than the index, so the choice survives reordered columns.
  prefs_.SetString(kLanguageKey, language);
  return true;
}

std::span<const std::string> CsvLocalization::Languages() const { return table_.languages; }

std::string CsvLocalization::Translate(std::string_view key) const {
  const auto it = table_.texts.find(key);
  if (it == table_.texts.end() || it->second[current_].empty()) return std::string(key);
  return it->second[current_];
}
