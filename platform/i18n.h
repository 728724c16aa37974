#pragma once
// Translations by key for the current interface language ("English", "Russian",
// "Spanish"). A key or language that is missing gives the key itself.

#include <span>
#include <string>
#include <string_view>

class Localization {
 public:
  virtual ~Localization() = default;
  virtual std::string_view CurrentLanguage() const = 0;
  // Unknown names are refused (returns false) and leave the language as it was.
  virtual bool SetCurrentLanguage(std::string_view language) = 0;
  virtual std::span<const std::string> Languages() const = 0;
  virtual std::string Translate(std::string_view key) const = 0;
};

Localization& I18n();
// Shorthand for I18n().Translate(key).
std::string Tr(std::string_view key);
