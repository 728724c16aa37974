// The translation table: CSV reading, fallbacks, and the chosen language kept in prefs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/i18n/csv.h"
#include "services/i18n/csv_localization.h"
#include "services/prefs/sqlite_preference_store.h"
#include "tests/fixtures/service_doubles.h"
#include "tests/unit/services/test_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Leaves out the line numbers, so a whole document can be compared with a literal table in one
// step.
Rows FieldsOf(const CsvDocument& doc) {
  Rows rows;
  for (const auto& r : doc.records) rows.push_back(r.fields);
  return rows;
}

TEST(Csv, ReadsQuotingAndLineEnds) {
  // Each case must give exactly these rows and no issues. A CRLF inside quotes is read as a plain
  // LF, so a text with line breaks is the same whichever line ends the file uses. Blank lines are
  // skipped, but a line holding just a comma is a record of two empty fields.
  const struct {
    const char* what;
    std::string text;
    Rows rows;
  } cases[] = {
      {"plain LF", "key,English\nA,a\n", {{"key", "English"}, {"A", "a"}}},
      {"CRLF, no final line end", "key,English\r\nA,a", {{"key", "English"}, {"A", "a"}}},
      {"byte-order mark", "\xEF\xBB\xBFkey,English\nA,a\n", {{"key", "English"}, {"A", "a"}}},
      {"comma in quotes", "A,\"one, two\"\n", {{"A", "one, two"}}},
      {"doubled quotes", "A,\"say \"\"boo\"\"\"\n", {{"A", "say \"boo\""}}},
      {"line breaks in quotes, both styles",
       "A,\"one\ntwo\r\nthree\"\r\nB,b\r\n",
       {{"A", "one\ntwo\nthree"}, {"B", "b"}}},
      {"empty and trailing fields", "A,,\n,\n", {{"A", "", ""}, {"", ""}}},
      {"empty quoted field", "A,\"\"\n", {{"A", ""}}},
      {"blank lines are not records", "\nA,a\n\r\n\nB,b\n\n", {{"A", "a"}, {"B", "b"}}},
      {"a quote inside an unquoted field is text", "A,5\" screen\n", {{"A", "5\" screen"}}},
      {"UTF-8 passes through", "A,Загрузка…\n", {{"A", "Загрузка…"}}},
  };
  for (const auto& c : cases) {
    const CsvDocument doc = ParseCsv(c.text);
    EXPECT_EQ(FieldsOf(doc), c.rows) << c.what;
    EXPECT_THAT(doc.issues, IsEmpty()) << c.what;
  }
}

TEST(Csv, RecordsKnowTheLineTheyStartOn) {
  const CsvDocument doc = ParseCsv("key,English\n\"A\",\"two\nlines\"\r\n\nB,b\n");
  ASSERT_EQ(doc.records.size(), 3u);
  EXPECT_EQ(doc.records[0].line, 1);
  EXPECT_EQ(doc.records[1].line, 2);
  EXPECT_EQ(doc.records[2].line, 5);
}

TEST(Csv, ABrokenRecordCostsOnlyItself) {
  // The stray quote on line 2 would swallow the rest of the file; reading resumes at line 3.
  const CsvDocument unterminated = ParseCsv("A,a\nB,\"broken\nC,c\nD,d\n");
  EXPECT_EQ(FieldsOf(unterminated), (Rows{{"A", "a"}, {"C", "c"}, {"D", "d"}}));
  ASSERT_EQ(unterminated.issues.size(), 1u);
  // The issue carries the line where the broken record starts, which is where the stray quote has
  // to be looked for.
  EXPECT_EQ(unterminated.issues[0].line, 2);
  EXPECT_THAT(unterminated.issues[0].message, HasSubstr("unterminated"));

  // Text straight after a closing quote is the other way to break a record. The quotes are
  // balanced here, so only this one line is lost.
  const CsvDocument afterQuote = ParseCsv("A,a\nB,\"b\"x,y\nC,c\n");
  EXPECT_EQ(FieldsOf(afterQuote), (Rows{{"A", "a"}, {"C", "c"}}));
  ASSERT_EQ(afterQuote.issues.size(), 1u);
  EXPECT_EQ(afterQuote.issues[0].line, 2);
}

// The table covers the special cases used below: a comma inside quotes, an empty Spanish cell for
// GetBattery, and a placeholder that must pass through untouched.
constexpr const char* kTable =
    "key,English,Russian,Spanish\n"
    "Interact,Press E,Нажмите E,Pulsa E\n"
    "GetBattery,\"Take the battery, quick\",Возьмите батарейку,\n"
    "PlayerCount,Players: {0},Игроки: {0},Jugadores: {0}\n";

TEST(Translations, MalformedRowsAreReportedWithFileAndLineAndTheRestKept) {
  // The capture has to exist before the parsing, since the problems are logged while the table is
  // read.
  LogCapture log;
  const TranslationTable table = ParseTranslations(
      "key,English,Russian,Spanish\n"
      "Play,Play,Играть,Jugar\n"
      "Short,only,two\n"
      "Broken,\"never closed,x,y\n"
      "Exit,Exit,Выход,Salir\n"
      "Play,Play again,Ещё,Otra vez\n",
      "strings.csv");
  EXPECT_THAT(table.languages, ElementsAre("English", "Russian", "Spanish"));
  // Five rows follow the header. Short and Broken are dropped and the two Play rows share a key,
  // which leaves Play and Exit.
  ASSERT_EQ(table.texts.size(), 2u);
  // Texts are stored in the order of the language columns without the key column, so index 1 is
  // Russian.
  EXPECT_EQ(table.texts.at("Exit")[1], "Выход");
  EXPECT_EQ(table.texts.at("Play")[0], "Play again") << "a repeated key takes the later row";

  const auto problems = Problems(log, "I18N: ");
  ASSERT_EQ(problems.size(), 3u) << ::testing::PrintToString(problems);
  EXPECT_THAT(problems[0], HasSubstr("strings.csv:4: unterminated"));
  // The header sets the expected number of fields: the key and three languages make four.
  EXPECT_THAT(problems[1], HasSubstr("strings.csv:3: expected 4 fields, found 3"));
  EXPECT_THAT(problems[2], HasSubstr("strings.csv:6:"));
  EXPECT_THAT(problems[2], HasSubstr("Play"));
}

TEST(Translations, AHeaderWithoutTheKeyColumnIsRefused) {
  LogCapture log;
  // Without "key" as the first column there is no telling which cell is the key, so no row is
  // taken and a single line is logged for the whole table.
  const TranslationTable table = ParseTranslations("English,Russian\nPlay,Играть\n", "strings.csv");
  EXPECT_THAT(table.texts, IsEmpty());
  EXPECT_THAT(Problems(log, "strings.csv:1:"), ::testing::SizeIs(1));
}

TEST(Localization, TranslatesForTheCurrentLanguageAndFallsBackToTheKey) {
  MemoryPreferenceStore prefs;
  // The store is declared before the localization that is given it, so it is destroyed after it.
  CsvLocalization i18n(ParseTranslations(kTable, "table"), prefs);
  // Nothing is stored yet, so the language is English without any call to choose it.
  EXPECT_EQ(i18n.CurrentLanguage(), "English");
  EXPECT_THAT(i18n.Languages(), ElementsAre("English", "Russian", "Spanish"));
  EXPECT_EQ(i18n.Translate("GetBattery"), "Take the battery, quick");
  EXPECT_EQ(i18n.Translate("NoSuchKey"), "NoSuchKey");
  // An empty key follows the same rule as an unknown one and comes back as it is.
  EXPECT_EQ(i18n.Translate(""), "");

  ASSERT_TRUE(i18n.SetCurrentLanguage("Russian"));
  EXPECT_EQ(i18n.Translate("Interact"), "Нажмите E");
  // The placeholder is returned as it stands; filling it in is left to the caller.
  EXPECT_EQ(i18n.Translate("PlayerCount"), "Игроки: {0}");

  ASSERT_TRUE(i18n.SetCurrentLanguage("Spanish"));
  // The fallback is the key and not the English text, which would be "Take the battery, quick".
  EXPECT_EQ(i18n.Translate("GetBattery"), "GetBattery") << "an empty cell shows the key";
  EXPECT_EQ(i18n.Translate("Interact"), "Pulsa E");
}

TEST(Localization, UnknownLanguagesAreRefusedAndChangeNothing) {
  MemoryPreferenceStore prefs;
  CsvLocalization i18n(ParseTranslations(kTable, "table"), prefs);
  ASSERT_TRUE(i18n.SetCurrentLanguage("Russian"));
  // The count is taken after Russian was chosen, so the comparison at the end covers only the
  // refused calls.
  const int writes = prefs.writeCount();
  LogCapture log;
  // Names must match exactly: a different case, a prefix and an empty string are refused just like
  // an unknown name.
  for (const char* name : {"Klingon", "russian", "", "Eng"}) {
    EXPECT_FALSE(i18n.SetCurrentLanguage(name)) << name;
    EXPECT_EQ(i18n.CurrentLanguage(), "Russian");
  }
  EXPECT_EQ(prefs.writeCount(), writes);
}

TEST(Localization, TheChosenLanguageSurvivesARestart) {
  TempDir dir;
  const auto file = dir / "prefs.sqlite3";
  {
    // The inner scope closes the store and drops the localization, so what is read afterwards can
    // only come from the file.
    SqlitePreferenceStore prefs(file);
    CsvLocalization i18n(ParseTranslations(kTable, "table"), prefs);
    EXPECT_EQ(i18n.CurrentLanguage(), "English") << "first run";
    i18n.SetCurrentLanguage("Spanish");
  }
  SqlitePreferenceStore prefs(file);
  EXPECT_EQ(prefs.GetString(CsvLocalization::kLanguageKey), "Spanish");
  CsvLocalization i18n(ParseTranslations(kTable, "table"), prefs);
  // The constructor picks up the stored language; no call to SetCurrentLanguage is needed after a
  // restart.
  EXPECT_EQ(i18n.CurrentLanguage(), "Spanish");
  EXPECT_EQ(i18n.Translate("Interact"), "Pulsa E");
}

TEST(Localization, AStoredLanguageTheTableLacksFallsBackToEnglish) {
  MemoryPreferenceStore prefs;
  // The value is put straight into the store because SetCurrentLanguage would refuse it. It stands
  // for a choice saved when the table still had that language.
  prefs.SetString(CsvLocalization::kLanguageKey, "German");
  LogCapture log;
  CsvLocalization i18n(ParseTranslations(kTable, "table"), prefs);
  EXPECT_EQ(i18n.CurrentLanguage(), "English");
  // The constructor logs the fallback once and names the language it could not find.
  EXPECT_THAT(Problems(log, "German"), ::testing::SizeIs(1));
}

TEST(Localization, AMissingFileStillOffersTheThreeLanguagesWithKeysAsTexts) {
  TempDir dir;
  LogCapture log;
  MemoryPreferenceStore prefs;
  // The file does not exist in the new folder. Loading logs one line and still returns the three
  // languages, with no texts, so a language menu keeps working.
  CsvLocalization i18n(LoadTranslations(dir / "strings.csv"), prefs);
  EXPECT_THAT(Problems(log, "I18N: "), ::testing::SizeIs(1));
  EXPECT_THAT(i18n.Languages(), ElementsAre("English", "Russian", "Spanish"));
  EXPECT_TRUE(i18n.SetCurrentLanguage("Russian"));
  // The language was accepted, but with no texts in the table each lookup ends at the key.
  EXPECT_EQ(i18n.Translate("Interact"), "Interact");
}

TEST(Localization, TheShippedTableReadsCleanly) {
  LogCapture log;
  const TranslationTable table = LoadTranslations(std::filesystem::path(SPOOKER_ASSETS_DIR) / "i18n" / "strings.csv");
  // Without a prefix every logged problem counts, so a short row or a repeated key in the shipped
  // file fails the test.
  EXPECT_THAT(Problems(log), IsEmpty());
  EXPECT_THAT(table.languages, ElementsAre("English", "Russian", "Spanish"));
  EXPECT_FALSE(table.texts.empty());
}

}  // namespace
