/*
 * Turns the text of a map into a MapData, or into a single error with its place in the file. A
 * first pass cuts the text into sections: settings, zones and lights are parsed as they are read,
 * while the grid layers are kept as raw rows. A second pass, run once the whole text is in, so
 * that sections may come in any order, sizes the grid from [structure], checks the other layers
 * against it and derives doorways and merged rectangles. A step that finds a fault records it and
 * returns false, which stops the steps after it, so the first fault is the one reported.
 */
#include "scenes/map_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "scenes/map_overrides.h"

// The format is written by hand and read by the game at every level load: every fault
// is reported as "file:line:column: ..." and nothing here may throw or read out of
// bounds, whatever the text.

float MapSettings::Override(std::string_view key, float fallback) const {
  // The parser stores just the override keys a map sets, so the default comes from the caller.
  const auto it = overrides.find(key);
  return it == overrides.end() ? fallback : it->second;
}

// Tiles lie row after row: with 10 columns, cell (2, 3) is index 23. A cell off the grid reads as
// Void, which lets callers probe the neighbours of an edge cell without bounds checks of their
// own; FindDoorways depends on it.
MapTile MapData::Tile(MapCell c) const {
  if (c.row < 0 || c.col < 0 || c.row >= rows || c.col >= cols) return MapTile::Void;
  return tiles[static_cast<size_t>(c.row) * static_cast<size_t>(cols) + static_cast<size_t>(c.col)];
}

// The first line of the map is its far side: z falls as the row number grows, while x grows with
// the column. With 3 rows and a scale of 4, cell (0, 0) has its centre at x 2, z 10, and cell (2,
// 0) at x 2, z 2.
Vec3 MapData::CellCenter(MapCell c) const {
  const float s = settings.scale;
  return {(static_cast<float>(c.col) + 0.5f) * s, 0.0f, (static_cast<float>(rows - c.row) - 0.5f) * s};
}

// Gives reading order, since ReadItems appends spots that way. The player start and the digit
// spawn points are not among them: ReadItems stores those in fields of their own.
std::vector<MapCell> MapData::Spots(MapItem item) const {
  std::vector<MapCell> cells;
  for (const MapSpot& spot : spots)
    if (spot.item == item) cells.push_back(spot.cell);
  return cells;
}

namespace {

// The sane range of every size a map may set (world units, cells, degrees).
struct SettingRange {
  std::string_view key;
  float min;
  float max;
};
// Both ends of a range are allowed. The table serves light parameters as well as settings: "range"
// and "height" are words of a [lights] line.
constexpr SettingRange kRanges[] = {
    {"scale", 1, 50},         {"wallHeight", 1, 1000}, {"fogDensity", 0, 1},  {"agentRadius", 0.5f, 50},
    {"agentHeight", 1, 1000}, {"agentClimb", 0, 1000}, {"agentSlope", 0, 90}, {"screamerReach", 0, 256},
    {"switchReach", 0, 256},  {"pages", 0, 256},       {"online", 0, 1},      {"range", 0, 10000},
    {"height", 0, 1000},
};
// The grid's side, in cells, and the navmesh's side in voxels (half the agent's radius
// each): beyond these a map takes seconds to load, or memory runs out.
constexpr int kMaxCells = 512;
constexpr float kMaxVoxels = 4096;

// Null means the key has no limit in this table, not that the key is unknown; callers then skip
// the range check.
const SettingRange* FindRange(std::string_view key) {
  for (const SettingRange& r : kRanges)
    if (r.key == key) return &r;
  return nullptr;
}

// Without a precision to_chars writes the shortest text that reads back as the same float, so a
// limit of 0.5 shows as "0.5" and 50 as "50" in messages.
std::string FormatNumber(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Line and column count from 1. The parser also uses this as a bare place in the file, with the
// message left empty.
struct Failure {
  int line = 1;
  int column = 1;
  std::string message;
};

// One line of a layer as it stood in the file.
struct LayerRow {
  // The row's index cannot stand in for this number, because comment lines inside a layer are
  // skipped and take no row.
  int line = 0;
  std::string text;
};

// `present` tells a section that was never given from one with no rows; `headerLine` is where a
// fault of the layer as a whole is reported.
struct Layer {
  bool present = false;
  int headerLine = 0;
  std::vector<LayerRow> rows;
};

// The values index Parser::seen_, which has exactly one slot for each; a new section needs that
// array made larger.
enum class Section { None, Settings, Zones, Lights, Structure, Items, ZoneMap, LightMap };

// True for an empty string too, so an empty line counts as blank.
bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Leading and trailing spaces and tabs off; `offset` is moved to where the result starts.
std::string_view Trim(std::string_view s, int* offset = nullptr) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  // The offset is added to, not set: the caller passes in the column where `s` begins and gets
  // back the column where the trimmed text begins.
  if (offset) *offset += static_cast<int>(b);
  return s.substr(b, e - b);
}

std::optional<float> ParseFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // from_chars takes no leading '+', which a hand-written map may well use.
  if (s.front() == '+') s.remove_prefix(1);
  float value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The number must take up the whole text, so "1.5x" is refused. from_chars also accepts "inf"
  // and "nan", which would slip through later range comparisons or spoil the geometry, hence the
  // isfinite test.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// As in ParseFloat the whole text must be used: "3.0" is refused because reading stops at the
// point. A number too large for an int comes back as an error rather than wrapping.
std::optional<int> ParseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rrggbb".
std::optional<Color> ParseColor(std::string_view s) {
  // The length test comes first, so the reads of characters 1 to 6 below stay in bounds.
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  float channel[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = HexDigit(s[static_cast<size_t>(1 + 2 * i)]);
    const int lo = HexDigit(s[static_cast<size_t>(2 + 2 * i)]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two hex digits make 0 to 255, scaled to 0 to 1: "#ff8000" gives 1, 128 / 255 (about 0.502)
    // and 0. Alpha is fixed at 1.
    channel[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return Color{channel[0], channel[1], channel[2], 1};
}

// The switch has no default, so a compiler that checks enum switches can point out a MapItem
// missing here. Digits are not items; ReadItems takes them as spawn points before it would refuse
// them.
bool IsItemChar(char c) {
  switch (static_cast<MapItem>(c)) {
    case MapItem::PlayerStart:
    case MapItem::Crewmate:
    case MapItem::Monster:
    case MapItem::Page:
    case MapItem::Battery:
    case MapItem::Vent:
    case MapItem::HidingSpot:
    case MapItem::Damage:
    case MapItem::Screamer:
    case MapItem::LightSwitch:
    case MapItem::DoorSwitch:
    case MapItem::WalkPoint:
    case MapItem::Prop: return true;
  }
  return false;
}

// The excluded characters already mean something: '.' is an empty cell, '=' ends a key, ';' starts
// a comment and '[' a header. Comparing as unsigned makes bytes from 0x80 up fail the upper bound
// whether or not char is signed.
bool IsSymbolChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > ' ' && u < 0x7f && c != '.' && c != '=' && c != ';' && c != '[';
}

// Doors count as walkable, so the merged floor and the walk rectangles run through a doorway
// without a gap.
bool Walkable(MapTile t) { return t == MapTile::Floor || t == MapTile::Door; }

// Rectangles covering exactly the cells where `in` holds: each grows east from the
// first cell not yet taken in reading order, then south while the whole strip fits.
std::vector<MapRect> MergeRects(int rows, int cols, const std::vector<char>& in) {
  // `in` must hold rows * cols cells. The rectangles never overlap. For two rows "xxx" and "xx."
  // the first grows to 3 wide, cannot go south because the third cell below is empty, and stays 1
  // by 3; a second one, 1 by 2, covers the rest.
  std::vector<MapRect> rects;
  std::vector<char> taken(in.size(), 0);
  const auto at = [cols](int r, int c) {
    return static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c);
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (!in[at(r, c)] || taken[at(r, c)]) continue;
      int w = 1;
      while (c + w < cols && in[at(r, c + w)] && !taken[at(r, c + w)]) ++w;
      int h = 1;
      // The width is settled by the first row and is not narrowed again: a row joins only if all
      // `w` of its cells fit.
      for (;;) {
        if (r + h >= rows) break;
        bool fits = true;
        for (int k = 0; k < w && fits; ++k) fits = in[at(r + h, c + k)] && !taken[at(r + h, c + k)];
        if (!fits) break;
        ++h;
      }
      for (int dr = 0; dr < h; ++dr)
        for (int k = 0; k < w; ++k) taken[at(r + dr, c + k)] = 1;
      rects.push_back({r, c, h, w});
    }
  return rects;
}

// Good for one text: Run moves the map out, and the sections and settings already seen stay
// recorded.
class Parser {
 public:
  explicit Parser(std::string fileName) { map_.file = std::move(fileName); }

  MapParseResult Run(std::string_view text) {
    // Build runs only after the whole text was read without a fault, since it needs all the
    // settings and layers. On failure the half-filled map is left behind and the result carries
    // just the error.
    if (!Read(text) || !Build()) {
      MapParseResult result;
      result.error = map_.file + ":" + std::to_string(failure_.line) + ":" + std::to_string(failure_.column) + ": " +
                     failure_.message;
      return result;
    }
    MapParseResult result;
    result.map = std::move(map_);
    return result;
  }

 private:
  // Returns false so that a caller can record the fault and stop in one statement. Callers pass
  // that false straight up, which keeps a later fault from replacing the first.
  bool Fail(int line, int column, std::string message) {
    failure_ = {line, column, std::move(message)};
    return false;
  }

  // --- Pass 1: lines into sections -------------------------------------------------

  bool Read(std::string_view text) {
    int lineNo = 0;
    size_t pos = 0;
    // Running while pos equals the size handles an empty text and the empty line after a final
    // newline; both are harmless, as blank lines are skipped or dropped. For "a\nb" (size 3) pos
    // goes 0, 2, then 4, which ends the loop.
    while (pos <= text.size()) {
      const size_t nl = text.find('\n', pos);
      std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
      ++lineNo;
      // Files with Windows line ends would otherwise carry a '\r' into the last cell of each row
      // and the end of each value.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!ReadLine(lineNo, line)) return false;
    }
    return true;
  }

  // Null when the current section is not a grid layer, which is how ReadLine tells rows of cells
  // from "key = value" lines.
  Layer* CurrentLayer() {
    switch (section_) {
      case Section::Structure: return &structure_;
      case Section::Items: return &items_;
      case Section::ZoneMap: return &zoneMap_;
      case Section::LightMap: return &lightMap_;
      default: return nullptr;
    }
  }

  // Comments and headers in column 1 are recognised before anything else, even inside a layer, so
  // no row of cells can begin with ';' or '['. Indented ones are recognised outside layers only;
  // within a layer they are cells.
  bool ReadLine(int lineNo, std::string_view line) {
    if (!line.empty() && line[0] == ';') return true;
    if (!line.empty() && line[0] == '[') return ReadHeader(lineNo, line);
    if (Layer* layer = CurrentLayer()) {
      // Kept verbatim: leading spaces are void cells. Blank lines at a layer's end are
      // dropped when the layer is closed.
      layer->rows.push_back({lineNo, std::string(line)});
      return true;
    }
    // Past this check the trimmed body has at least one character, which the front() calls below
    // rely on.
    if (IsBlank(line)) return true;
    int column = 1;
    const std::string_view body = Trim(line, &column);
    // A header indented by mistake still reads as one.
    if (body.front() == '[') return ReadHeader(lineNo, body, column);
    if (body.front() == ';') return true;
    if (section_ == Section::None) return Fail(lineNo, column, "text before the first section");
    // The first '=' splits the line, so a value such as a zone name may itself contain one.
    const size_t eq = body.find('=');
    if (eq == std::string_view::npos) return Fail(lineNo, column, "expected \"key = value\"");
    int keyColumn = column;
    const std::string_view key = Trim(body.substr(0, eq), &keyColumn);
    // For "  scale = 4" the body starts at column 3 and '=' is its character 6, so the text after
    // it starts at column 3 + 6 + 1 = 10; Trim then skips one space and leaves 11, where the 4
    // stands.
    int valueColumn = column + static_cast<int>(eq) + 1;
    const std::string_view value = Trim(body.substr(eq + 1), &valueColumn);
    if (key.empty()) return Fail(lineNo, column, "missing key before '='");
    switch (section_) {
      case Section::Settings: return ReadSetting(lineNo, keyColumn, key, valueColumn, value);
      case Section::Zones: return ReadZone(lineNo, keyColumn, key, valueColumn, value);
      case Section::Lights: return ReadLight(lineNo, keyColumn, key, valueColumn, value);
      default: return Fail(lineNo, column, "unexpected line");
    }
  }

  // Drops blank rows at the end only; one between other rows stays as a row of void, since
  // removing it would shift the rows below it.
  void CloseLayer() {
    if (Layer* layer = CurrentLayer())
      while (!layer->rows.empty() && IsBlank(layer->rows.back().text)) layer->rows.pop_back();
  }

  bool ReadHeader(int lineNo, std::string_view header, int column = 1) {
    // Must come before section_ changes, because CloseLayer finds the layer to close through it.
    CloseLayer();
    section_ = Section::None;
    const size_t close = header.find(']');
    if (close == std::string_view::npos) return Fail(lineNo, column, "section header without ']'");
    if (!IsBlank(header.substr(close + 1)))
      return Fail(lineNo, column + static_cast<int>(close) + 1, "text after the section header");
    // Spaces just inside the brackets are allowed: "[ zones ]" reads as "[zones]".
    const std::string_view name = Trim(header.substr(1, close - 1));
    Section s = Section::None;
    if (name == "settings") s = Section::Settings;
    else if (name == "zones") s = Section::Zones;
    else if (name == "lights") s = Section::Lights;
    else if (name == "structure") s = Section::Structure;
    else if (name == "items") s = Section::Items;
    else if (name == "zone map") s = Section::ZoneMap;
    else if (name == "light map") s = Section::LightMap;
    else return Fail(lineNo, column, "unknown section [" + std::string(name) + "]");
    const auto index = static_cast<size_t>(s);
    if (seen_[index]) return Fail(lineNo, column, "section [" + std::string(name) + "] given twice");
    seen_[index] = true;
    section_ = s;
    if (Layer* layer = CurrentLayer()) {
      layer->present = true;
      layer->headerLine = lineNo;
    }
    return true;
  }

  // Sends each key to the reader for its type. Keys that are not fields of MapSettings are looked
  // up among the component overrides and stored as floats with the entry's own limits.
  bool ReadSetting(int line, int keyColumn, std::string_view key, int valueColumn, std::string_view value) {
    MapSettings& s = map_.settings;
    if (!settingsSeen_.insert(std::string(key)).second)
      return Fail(line, keyColumn, "setting " + std::string(key) + " given twice");
    const auto number = [&](float& out, bool positive) {
      const auto v = ParseFloat(value);
      if (!v) return Fail(line, valueColumn, "malformed number for " + std::string(key));
      if (positive && *v <= 0) return Fail(line, valueColumn, std::string(key) + " must be positive");
      out = *v;
      return true;
    };
    // Sizes feed the navmesh build and the geometry: a scale of 1e5 makes Recast voxelise
    // for ever, 1e7 runs out of memory and 1e30 overflows. Each has a sane range.
    const auto sized = [&](float& out, bool positive) {
      // `number` has already stored the value when the range is tested. That does no harm, as a
      // failed parse hands out no map.
      if (!number(out, positive)) return false;
      const SettingRange* range = FindRange(key);
      if (range && (out < range->min || out > range->max))
        return Fail(
            line, valueColumn,
            std::string(key) + " out of range (" + FormatNumber(range->min) + " to " + FormatNumber(range->max) + ")");
      // Remembered because the navmesh size can be judged only once the grid is known, and that
      // error should point at the value to change.
      settingAt_[std::string(key)] = {line, valueColumn, {}};
      return true;
    };
    // Negative numbers are refused for each key read this way; an upper limit applies only when
    // the key has an entry in kRanges.
    const auto whole = [&](int& out) {
      const auto v = ParseInt(value);
      if (!v || *v < 0)
        return Fail(line, valueColumn, "malformed number for " + std::string(key) + " (a whole number, 0 or more)");
      const SettingRange* range = FindRange(key);
      if (range && (*v < range->min || *v > range->max))
        return Fail(
            line, valueColumn,
            std::string(key) + " out of range (" + FormatNumber(range->min) + " to " + FormatNumber(range->max) + ")");
      out = *v;
      return true;
    };
    const auto color = [&](Color& out) {
      const auto v = ParseColor(value);
      if (!v) return Fail(line, valueColumn, "malformed colour for " + std::string(key) + " (#rrggbb)");
      out = *v;
      return true;
    };
    if (key == "name") {
      s.name = std::string(value);
      return true;
    }
    if (key == "briefing") {
      s.briefing = std::string(value);
      return true;
    }
    // `true` demands a value above zero. CheckNavMeshSize divides by agentRadius, so zero must not
    // get through there, while fog density, climb and slope may be zero.
    if (key == "scale") return sized(s.scale, true);
    if (key == "wallHeight") return sized(s.wallHeight, true);
    if (key == "ambient") return color(s.ambient);
    if (key == "fogColor") return color(s.fogColor);
    if (key == "fogDensity") return sized(s.fogDensity, false);
    if (key == "agentRadius") return sized(s.agentRadius, true);
    if (key == "agentHeight") return sized(s.agentHeight, true);
    if (key == "agentClimb") return sized(s.agentClimb, false);
    if (key == "agentSlope") return sized(s.agentSlope, false);
    if (key == "screamerReach") return whole(s.screamerReach);
    if (key == "switchReach") return whole(s.switchReach);
    if (key == "pages") return whole(s.pages);
    if (key == "online") return whole(s.online);
    // What no component takes would be dropped without a word.
    const MapOverride* entry = FindMapOverride(key);
    if (!entry) return Fail(line, keyColumn, "unknown key " + std::string(key) + " (no component takes it)");
    float v = 0;
    // An entry marked whole goes through `whole` and so cannot be negative. Others may be, as far
    // as the entry's limits, tested below for both kinds, allow.
    if (entry->whole) {
      int n = 0;
      if (!whole(n)) return false;
      v = static_cast<float>(n);
    } else if (!number(v, false)) {
      return false;
    }
    if (v < entry->min || v > entry->max)
      return Fail(line, valueColumn, std::string(key) + " out of range (" + MapOverrideRange(*entry) + ")");
    // emplace would keep an older value, but a repeated key has already been refused through
    // settingsSeen_.
    s.overrides.emplace(std::string(key), v);
    return true;
  }

  // Shared by zones and lights. The length is in bytes, so a character that UTF-8 writes with
  // several bytes is refused. `symbol` is written only on success.
  bool ReadSymbol(int line, int keyColumn, std::string_view key, char& symbol) {
    if (key.size() != 1 || !IsSymbolChar(key[0]))
      return Fail(line, keyColumn, "a symbol is one printable character other than '.', '=', ';' and '['");
    symbol = key[0];
    return true;
  }

  // Records the name and symbol; the zone's rectangles are filled in later by ReadZoneMap. Symbols
  // are compared with other zones only, so a light may use the same character.
  bool ReadZone(int line, int keyColumn, std::string_view key, int valueColumn, std::string_view value) {
    char symbol = 0;
    if (!ReadSymbol(line, keyColumn, key, symbol)) return false;
    if (value.empty()) return Fail(line, valueColumn, "zone without a name");
    for (const MapZone& z : map_.zones)
      if (z.symbol == symbol) return Fail(line, keyColumn, std::string("zone symbol '") + symbol + "' defined twice");
    MapZone zone;
    zone.symbol = symbol;
    zone.name = std::string(value);
    map_.zones.push_back(std::move(zone));
    return true;
  }

  // "fixed intensity 1.2 range 60 color #ffe0c0 switched", "flicker min 0.2 max 1 smoothing 8".
  bool ReadLight(int line, int keyColumn, std::string_view key, int valueColumn, std::string_view value) {
    char symbol = 0;
    if (!ReadSymbol(line, keyColumn, key, symbol)) return false;
    if (map_.lightKinds.count(symbol))
      return Fail(line, keyColumn, std::string("light symbol '") + symbol + "' defined twice");
    // Words with the column each starts at.
    std::vector<std::pair<std::string_view, int>> words;
    // Each word keeps its own column so that an error can point at it: with the value at column 5,
    // "range" in "fixed range 60" begins at index 6, which is column 11.
    for (size_t i = 0; i < value.size();) {
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      const size_t b = i;
      while (i < value.size() && value[i] != ' ' && value[i] != '\t') ++i;
      if (i > b) words.emplace_back(value.substr(b, i - b), valueColumn + static_cast<int>(b));
    }
    if (words.empty()) return Fail(line, valueColumn, "light without a kind (fixed or flicker)");
    // Parameters the line leaves out keep the defaults of MapLightKind.
    MapLightKind kind;
    kind.symbol = symbol;
    if (words[0].first == "flicker") kind.flicker = true;
    else if (words[0].first != "fixed")
      return Fail(line, words[0].second, "unknown light kind " + std::string(words[0].first) + " (fixed or flicker)");
    // Starts after the kind, which has to come first because the check below depends on it. The
    // parameters may follow in any order, and one given twice keeps its last value.
    for (size_t i = 1; i < words.size(); ++i) {
      const auto [word, column] = words[i];
      if (word == "switched") {
        kind.switched = true;
        continue;
      }
      const bool forFixed = word == "intensity";
      const bool forFlicker = word == "min" || word == "max" || word == "smoothing";
      const bool common = word == "range" || word == "height" || word == "color";
      if (!forFixed && !forFlicker && !common)
        return Fail(line, column, "unknown light parameter " + std::string(word));
      if ((forFixed && kind.flicker) || (forFlicker && !kind.flicker))
        return Fail(line, column,
                    std::string(word) + " does not apply to a " + (kind.flicker ? "flicker" : "fixed") + " light");
      if (i + 1 >= words.size()) return Fail(line, column, "missing value after " + std::string(word));
      // Moving `i` here consumes the value, so the loop goes on with the next parameter.
      // "switched" is a bare flag and took its `continue` before this point.
      const auto [arg, argColumn] = words[++i];
      if (word == "color") {
        const auto c = ParseColor(arg);
        if (!c) return Fail(line, argColumn, "malformed colour (#rrggbb)");
        kind.color = *c;
      } else if (word == "smoothing") {
        // The flicker averages the last `smoothing` draws: it needs at least one.
        const auto n = ParseInt(arg);
        if (!n || *n < 1) return Fail(line, argColumn, "malformed number for smoothing (a whole number, 1 or more)");
        kind.smoothing = *n;
      } else {
        const auto v = ParseFloat(arg);
        if (!v) return Fail(line, argColumn, "malformed number for " + std::string(word));
        if (*v < 0) return Fail(line, argColumn, std::string(word) + " must not be negative");
        // Of the words that reach this line only "range" and "height" have an entry in kRanges;
        // the intensities are held just to zero or more. Both entries start at 0, so the test for
        // negatives covers the lower end.
        if (const SettingRange* range = FindRange(word); range && *v > range->max)
          return Fail(line, argColumn, std::string(word) + " out of range (0 to " + FormatNumber(range->max) + ")");
        if (word == "intensity") kind.intensity = *v;
        else if (word == "min") kind.minIntensity = *v;
        else if (word == "max") kind.maxIntensity = *v;
        else if (word == "range") kind.range = *v;
        else kind.height = *v;
      }
    }
    map_.lightKinds.emplace(symbol, kind);
    return true;
  }

  // --- Pass 2: the layers into derived data -----------------------------------------

  bool Build() {
    // No header follows the last section, so its trailing blank rows are dropped here.
    CloseLayer();
    if (!structure_.present) return Fail(1, 1, "no [structure] section");
    if (structure_.rows.empty()) return Fail(structure_.headerLine, 1, "the [structure] section is empty");
    const int rows = static_cast<int>(structure_.rows.size());
    size_t cols = 0;
    for (const LayerRow& r : structure_.rows) cols = std::max(cols, r.text.size());
    if (cols == 0) return Fail(structure_.headerLine, 1, "the [structure] section is empty");
    // The limits are tested before the grid is allocated. Row kMaxCells, counted from 0, is the
    // first one too many, so the error points at the 513th row of the layer.
    if (rows > kMaxCells)
      return Fail(structure_.rows[kMaxCells].line, 1,
                  "[structure] has more than " + std::to_string(kMaxCells) + " lines");
    for (const LayerRow& r : structure_.rows)
      if (r.text.size() > static_cast<size_t>(kMaxCells))
        return Fail(r.line, kMaxCells + 1, "[structure] line longer than " + std::to_string(kMaxCells) + " cells");
    // Has to wait for this pass: it needs the grid's size together with scale and agentRadius,
    // whose section may stand after [structure].
    if (!CheckNavMeshSize(rows, static_cast<int>(cols))) return false;
    map_.rows = rows;
    map_.cols = static_cast<int>(cols);
    // The longest line sets the width. Filling with Void first means a shorter line is padded:
    // with lines of 5 and 3 characters, the last two cells of the second row stay void.
    map_.tiles.assign(static_cast<size_t>(rows) * cols, MapTile::Void);
    for (int r = 0; r < rows; ++r) {
      const LayerRow& row = structure_.rows[static_cast<size_t>(r)];
      for (size_t c = 0; c < row.text.size(); ++c) {
        const char ch = row.text[c];
        if (ch != '#' && ch != '.' && ch != ' ' && ch != 'D')
          return Fail(row.line, static_cast<int>(c) + 1, UnknownChar(ch, "[structure]"));
        // The values of MapTile are the map's own characters, so a cast is the whole conversion;
        // the test above keeps any other character, a tab included, from becoming a tile.
        map_.tiles[Index(r, static_cast<int>(c))] = static_cast<MapTile>(ch);
      }
    }
    // These sizes must hold before the readers below turn the rows' positions into grid indices.
    if (!CheckSize(items_, "[items]") || !CheckSize(zoneMap_, "[zone map]") || !CheckSize(lightMap_, "[light map]"))
      return false;
    // The order matters: ReadItems looks at the tiles, CheckScreamers needs both the items and the
    // doorways, and Merge needs the props among the items. The chain stops at the first step that
    // fails.
    return CheckClosed() && ReadItems() && ReadZoneMap() && ReadLightMap() && FindDoorways() && CheckScreamers() &&
           Merge();
  }

  // The navmesh voxelises the whole map at half the agent's radius: the map's side over
  // that voxel is what its build costs. Reported at the setting that made it too fine.
  bool CheckNavMeshSize(int rows, int cols) {
    const MapSettings& s = map_.settings;
    const float side = static_cast<float>(std::max(rows, cols)) * s.scale;
    // For example 512 cells at scale 10 are 5120 units across. An agentRadius of 2 makes voxels of
    // 1 unit, 5120 of them, which is refused; a radius of 2.5 makes 4096, which is just allowed.
    if (side / (s.agentRadius * 0.5f) <= kMaxVoxels) return true;
    // Points at agentRadius if the map sets it, else at scale, else at the [structure] header,
    // when both are at their defaults and the grid is all the map chose.
    Failure at{structure_.headerLine, 1, {}};
    if (auto it = settingAt_.find("agentRadius"); it != settingAt_.end()) at = it->second;
    else if (auto sc = settingAt_.find("scale"); sc != settingAt_.end()) at = sc->second;
    return Fail(at.line, at.column,
                "the map is too large for its agentRadius: " + FormatNumber(side) +
                    " world units across is more than " + FormatNumber(kMaxVoxels) +
                    " navmesh voxels of agentRadius / 2");
  }

  // Same layout as MapData::Tile but with no bounds check: the cell must lie in the grid, and
  // map_.cols must already be set.
  size_t Index(int r, int c) const {
    return static_cast<size_t>(r) * static_cast<size_t>(map_.cols) + static_cast<size_t>(c);
  }

  // A character that cannot be seen is shown as its byte, so a stray tab reads "byte 0x09" rather
  // than a gap in the message.
  static std::string UnknownChar(char ch, std::string_view layer) {
    const auto u = static_cast<unsigned char>(ch);
    std::string shown;
    if (u >= 0x20 && u < 0x7f) {
      shown = std::string("'") + ch + "'";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      shown = std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
    }
    return "unknown character " + shown + " in " + std::string(layer);
  }

  // A layer may be smaller than the structure, and what it leaves out counts as empty, but it may
  // not reach past it. Spaces at the end of a line count towards its length.
  bool CheckSize(const Layer& layer, std::string_view name) {
    if (layer.rows.size() > static_cast<size_t>(map_.rows)) {
      const LayerRow& extra = layer.rows[static_cast<size_t>(map_.rows)];
      return Fail(extra.line, 1, std::string(name) + " has more lines than [structure]");
    }
    for (const LayerRow& row : layer.rows)
      if (row.text.size() > static_cast<size_t>(map_.cols))
        return Fail(row.line, map_.cols + 1, std::string(name) + " line longer than [structure]");
    return true;
  }

  // Where a cell of the structure stands in the file.
  Failure At(MapCell c) const { return {structure_.rows[static_cast<size_t>(c.row)].line, c.col + 1, {}}; }
  // Rows are kept verbatim, so a cell's column plus one is its column in the file.
  bool FailAt(MapCell c, std::string message) {
    const Failure f = At(c);
    return Fail(f.line, f.column, std::move(message));
  }

  // Looks at the four sides only, not the diagonals. Tile would return Void beyond the edge
  // anyway; testing the edge first just gives that case its own message. The cells a short line
  // leaves out are void, so floor beside them is refused too.
  bool CheckClosed() {
    static constexpr int kDr[] = {-1, 1, 0, 0};
    static constexpr int kDc[] = {0, 0, -1, 1};
    for (int r = 0; r < map_.rows; ++r)
      for (int c = 0; c < map_.cols; ++c) {
        if (!Walkable(map_.Tile({r, c}))) continue;
        for (int k = 0; k < 4; ++k) {
          const MapCell n{r + kDr[k], c + kDc[k]};
          if (n.row < 0 || n.col < 0 || n.row >= map_.rows || n.col >= map_.cols)
            return FailAt({r, c}, "walkable cell at the edge of the map (the map must be closed by walls)");
          if (map_.Tile(n) == MapTile::Void)
            return FailAt({r, c}, "walkable cell next to void (the map must be closed by walls)");
        }
      }
    return true;
  }

  // Walks the layer in reading order, which fixes the order of the spots and spawn points. Exactly
  // one '@' is required.
  bool ReadItems() {
    bool haveStart = false;
    for (size_t r = 0; r < items_.rows.size(); ++r) {
      const LayerRow& row = items_.rows[r];
      for (size_t c = 0; c < row.text.size(); ++c) {
        const char ch = row.text[c];
        if (ch == '.' || ch == ' ') continue;
        const int column = static_cast<int>(c) + 1;
        const bool spawn = ch >= '0' && ch <= '9';
        if (!IsItemChar(ch) && !spawn) return Fail(row.line, column, UnknownChar(ch, "[items]"));
        const MapCell cell{static_cast<int>(r), static_cast<int>(c)};
        const MapTile tile = map_.Tile(cell);
        // Applies to the player start and the spawn digits as well as the items, so none of them
        // can stand in a doorway.
        if (tile != MapTile::Floor) {
          const char* what = tile == MapTile::Wall ? "a wall" : tile == MapTile::Door ? "a door" : "void";
          return Fail(row.line, column, std::string("item '") + ch + "' on " + what + " (items stand on floor cells)");
        }
        if (spawn) {
          // The digit is the group: '3' adds a point to group 3.
          map_.spawnPoints.push_back({ch - '0', cell});
          continue;
        }
        const auto item = static_cast<MapItem>(ch);
        if (item == MapItem::PlayerStart) {
          if (haveStart) return Fail(row.line, column, "a second player start '@'");
          haveStart = true;
          map_.playerStart = cell;
        } else {
          map_.spots.push_back({item, cell});
        }
      }
    }
    // With no [items] section at all the error points at the [structure] header instead.
    if (!haveStart)
      return Fail(items_.present ? items_.headerLine : structure_.headerLine, 1, "no player start '@' in [items]");
    return true;
  }

  bool ReadZoneMap() {
    // One mask the size of the grid for each zone, in the order of map_.zones, because MergeRects
    // works on whole grids. The tile under a symbol is not looked at, and a zone whose symbol is
    // never used ends with no rectangles.
    std::vector<std::vector<char>> cells(map_.zones.size());
    for (auto& z : cells) z.assign(map_.tiles.size(), 0);
    for (size_t r = 0; r < zoneMap_.rows.size(); ++r) {
      const LayerRow& row = zoneMap_.rows[r];
      for (size_t c = 0; c < row.text.size(); ++c) {
        const char ch = row.text[c];
        if (ch == '.' || ch == ' ') continue;
        const auto it =
            std::find_if(map_.zones.begin(), map_.zones.end(), [ch](const MapZone& z) { return z.symbol == ch; });
        if (it == map_.zones.end())
          return Fail(row.line, static_cast<int>(c) + 1,
                      std::string("zone symbol '") + ch + "' not defined in [zones]");
        cells[static_cast<size_t>(it - map_.zones.begin())][Index(static_cast<int>(r), static_cast<int>(c))] = 1;
      }
    }
    for (size_t i = 0; i < map_.zones.size(); ++i) map_.zones[i].rects = MergeRects(map_.rows, map_.cols, cells[i]);
    return true;
  }

  // Each symbol becomes one light of its own, in reading order; neighbouring cells are not merged
  // as zones are.
  bool ReadLightMap() {
    for (size_t r = 0; r < lightMap_.rows.size(); ++r) {
      const LayerRow& row = lightMap_.rows[r];
      for (size_t c = 0; c < row.text.size(); ++c) {
        const char ch = row.text[c];
        if (ch == '.' || ch == ' ') continue;
        if (!map_.lightKinds.count(ch))
          return Fail(row.line, static_cast<int>(c) + 1,
                      std::string("light symbol '") + ch + "' not defined in [lights]");
        map_.lights.push_back({ch, {static_cast<int>(r), static_cast<int>(c)}});
      }
    }
    return true;
  }

  // A doorway is a straight run of door cells set in a wall line: walls at both ends of
  // the run and walkable cells on both faces, so that one walks through it.
  bool FindDoorways() {
    // Marks door cells already put in a group, so that a run of several cells gives one doorway
    // and not one for each cell.
    std::vector<char> done(map_.tiles.size(), 0);
    for (int r = 0; r < map_.rows; ++r)
      for (int c = 0; c < map_.cols; ++c) {
        if (map_.Tile({r, c}) != MapTile::Door || done[Index(r, c)]) continue;
        // The 4-connected group of door cells; anything but a straight run is refused.
        std::vector<MapCell> group{{r, c}};
        done[Index(r, c)] = 1;
        // The group is also the queue of the search: it grows while the loop walks it. That is why
        // the loop goes by index and copies the cell, as push_back may move the vector's storage.
        for (size_t i = 0; i < group.size(); ++i) {
          const MapCell g = group[i];
          // Neighbours may lie off the grid. Tile reads those as Void, so the test below fails
          // before Index is called with them.
          const MapCell next[] = {{g.row - 1, g.col}, {g.row + 1, g.col}, {g.row, g.col - 1}, {g.row, g.col + 1}};
          for (const MapCell n : next)
            if (map_.Tile(n) == MapTile::Door && !done[Index(n.row, n.col)]) {
              done[Index(n.row, n.col)] = 1;
              group.push_back(n);
            }
        }
        // After this the front and back of a straight run are its two ends, west to east or north
        // to south.
        std::sort(group.begin(), group.end(),
                  [](MapCell a, MapCell b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        // The cells are known to be connected, so sharing one row or one column is enough to make
        // a run without gaps.
        const bool oneRow = std::all_of(group.begin(), group.end(), [&](MapCell x) { return x.row == group[0].row; });
        const bool oneCol = std::all_of(group.begin(), group.end(), [&](MapCell x) { return x.col == group[0].col; });
        if (!oneRow && !oneCol) return FailAt(group[0], "door cells that are not one straight run");
        const auto wall = [&](MapCell x) { return map_.Tile(x) == MapTile::Wall; };
        const MapCell first = group.front(), last = group.back();
        bool alongX = oneRow;
        // A single cell is both one row and one column, so the walls decide its direction: "#D#"
        // with floor above and below runs along x. Walls on both pairs of sides, or on neither,
        // leave no answer and are refused.
        if (group.size() == 1) {
          const bool eastWest = wall({first.row, first.col - 1}) && wall({first.row, first.col + 1});
          const bool northSouth = wall({first.row - 1, first.col}) && wall({first.row + 1, first.col});
          if (eastWest == northSouth)
            return FailAt(first, "door not set in a wall (it needs walls on two opposite sides)");
          alongX = eastWest;
        }
        // Each cell of the run is checked on both faces, so a wide door half blocked by a wall is
        // refused at the blocked cell.
        if (alongX) {
          if (!wall({first.row, first.col - 1}) || !wall({last.row, last.col + 1}))
            return FailAt(first, "door not set in a wall (the run needs walls at its west and east ends)");
          for (const MapCell x : group)
            if (map_.Tile({x.row - 1, x.col}) != MapTile::Floor || map_.Tile({x.row + 1, x.col}) != MapTile::Floor)
              return FailAt(x, "door not set in a wall (it needs floor to its north and south)");
        } else {
          if (!wall({first.row - 1, first.col}) || !wall({last.row + 1, last.col}))
            return FailAt(first, "door not set in a wall (the run needs walls at its north and south ends)");
          for (const MapCell x : group)
            if (map_.Tile({x.row, x.col - 1}) != MapTile::Floor || map_.Tile({x.row, x.col + 1}) != MapTile::Floor)
              return FailAt(x, "door not set in a wall (it needs floor to its west and east)");
        }
        map_.doorways.push_back({std::move(group), alongX});
      }
    return true;
  }

  // Screamers fire when their door is used; one with no door near it would never fire.
  bool CheckScreamers() {
    // Distance is the larger of the row and column differences, so the reach is a square: with a
    // reach of 2, a door 2 rows down and 1 column across is near, one 3 rows down is not. A reach
    // of 0 refuses any screamer, since items cannot stand on door cells.
    const int reach = map_.settings.screamerReach;
    for (const MapSpot& spot : map_.spots) {
      if (spot.item != MapItem::Screamer) continue;
      bool near = false;
      for (const MapDoorway& d : map_.doorways)
        for (const MapCell x : d.cells)
          near = near || std::max(std::abs(x.row - spot.cell.row), std::abs(x.col - spot.cell.col)) <= reach;
      if (!near) {
        const LayerRow& row = items_.rows[static_cast<size_t>(spot.cell.row)];
        return Fail(row.line, spot.cell.col + 1,
                    "screamer with no doorway within " + std::to_string(reach) + " cells (screamerReach)");
      }
    }
    return true;
  }

  bool Merge() {
    std::vector<char> walls(map_.tiles.size()), floors(map_.tiles.size());
    for (size_t i = 0; i < map_.tiles.size(); ++i) {
      walls[i] = map_.tiles[i] == MapTile::Wall;
      floors[i] = Walkable(map_.tiles[i]);
    }
    map_.wallRects = MergeRects(map_.rows, map_.cols, walls);
    // Taken before the props are cleared from the mask below, so the floor stays whole under them
    // while walkRects, made from the same mask, leaves them out.
    map_.floorRects = MergeRects(map_.rows, map_.cols, floors);
    // Props stand on the floor (it is drawn under them) but take their cells off the
    // navmesh, so the monster walks round them.
    for (const MapSpot& spot : map_.spots)
      if (spot.item == MapItem::Prop) floors[Index(spot.cell.row, spot.cell.col)] = 0;
    map_.walkRects = MergeRects(map_.rows, map_.cols, floors);
    return true;
  }

  MapData map_;
  // Meaningful only after a step has returned false; Run reads it then.
  Failure failure_;
  Section section_ = Section::None;
  bool seen_[8] = {};
  std::set<std::string, std::less<>> settingsSeen_;
  std::map<std::string, Failure, std::less<>> settingAt_;  // where each size setting's value stood
  // The raw rows are kept through the second pass because its errors take their line numbers from
  // them.
  Layer structure_, items_, zoneMap_, lightMap_;
};

}  // namespace

// Opens no file: the name is used just to begin error messages.
MapParseResult ParseMap(std::string_view text, std::string fileName) { return Parser(std::move(fileName)).Run(text); }

// A file that cannot be read is reported in the same form as a fault in the text, at 1:1, so
// callers handle one kind of error.
MapParseResult LoadMapFile(const std::filesystem::path& path) {
  // Given an error code, is_directory does not throw. The code itself is not looked at: for a
  // missing path the call returns false and the open below then fails.
  std::error_code ec;
  std::ifstream in;
  // A directory opens as a stream that reads nothing: refuse it by name instead.
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    MapParseResult result;
    result.error = path.string() + ":1:1: cannot read the map file";
    return result;
  }
  std::ostringstream text;
  // An empty file leaves an empty text, which ParseMap refuses for having no [structure] section.
  text << in.rdbuf();
  if (in.bad()) {
    MapParseResult result;
    result.error = path.string() + ":1:1: cannot read the map file";
    return result;
  }
  return ParseMap(text.str(), path.string());
}
