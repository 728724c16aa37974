#pragma once
// The PreferenceStore: what the game remembers between runs. Every write is durable
// when the call returns. A read names its default, returned when the key was never
// written (or was written with another kind). There is no error path to the game.

#include <string>
#include <string_view>

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual int GetInt(std::string_view key, int defaultValue = 0) const = 0;
  virtual float GetFloat(std::string_view key, float defaultValue = 0.0f) const = 0;
  virtual std::string GetString(std::string_view key, std::string_view defaultValue = {}) const = 0;
  virtual void SetInt(std::string_view key, int value) = 0;
  virtual void SetFloat(std::string_view key, float value) = 0;
  virtual void SetString(std::string_view key, std::string_view value) = 0;
  virtual bool HasKey(std::string_view key) const = 0;
};

// The store installed for this run.
PreferenceStore& Prefs();
