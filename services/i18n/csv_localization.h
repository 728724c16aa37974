#pragma once
// The Localization behind the game: texts from assets/i18n/strings.csv (header row
// "key,English,Russian,Spanish", one row per key) and the chosen language kept in the
// PreferenceStore under the service's own key, so it survives a restart.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/i18n.h"
#include "platform/prefs.h"

// Languages are the header's columns after "key"; texts hold one cell per language.
struct TranslationTable {
  std::vector<std::string> languages;
  std::map<std::string, std::vector<std::string>, std::less<>> texts;
};

// Parses a translation table. Problems (a broken quote, a row of the wrong width, a
// repeated key) are logged as "I18N: <sourceName>:<line>: ..." and those rows skipped;
// every row that reads is kept.
TranslationTable ParseTranslations(std::string_view csvText, std::string_view sourceName);

// Reads and parses the file; one that cannot be read is logged and gives an empty table.
TranslationTable LoadTranslations(const std::filesystem::path& file);

class CsvLocalization final : public Localization {
 public:
  static constexpr std::string_view kLanguageKey = "spooker.i18n.language";
  static constexpr std::string_view kDefaultLanguage = "English";

  // `prefs` keeps the chosen language and must outlive this. A table without languages
  // (a missing file) still offers English, Russian and Spanish, whose texts are the keys.
  CsvLocalization(TranslationTable table, PreferenceStore& prefs);

  std::string_view CurrentLanguage() const override;
  bool SetCurrentLanguage(std::string_view language) override;
  std::span<const std::string> Languages() const override;
  std::string Translate(std::string_view key) const override;

 private:
  int IndexOf(std::string_view language) const;

  TranslationTable table_;
  PreferenceStore& prefs_;
  int current_ = 0;
};
