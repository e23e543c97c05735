// Writing the lockfile through the project's YAML writer: block style, four spaces per level,
// keys of "source_files" and "entries" in natural order.
#include <algorithm>

#include "config/yaml_writer.h"
#include "lockfile/lockfile.h"

namespace velkorin::lockfile {

namespace {

// The members of `map` in natural order of their keys. The keys are copied side by side into
// `arena` first, so that sorting reads them from one block of memory instead of from the map's
// scattered nodes (which dominates the time for large lockfiles).
template <typename Map>
std::vector<std::pair<std::string_view, const typename Map::mapped_type*>> NaturallySorted(
    const Map& map, std::string& arena) {
  size_t total = 0;
  for (const auto& item : map) total += item.first.size();
  arena.clear();
  arena.reserve(total);
  std::vector<std::pair<std::string_view, const typename Map::mapped_type*>> items;
  items.reserve(map.size());
  for (const auto& [key, value] : map) {
    items.emplace_back(std::string_view(arena.data() + arena.size(), key.size()), &value);
    arena.append(key);
  }
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return NaturalKeyLess(a.first, b.first); });
  return items;
}

}  // namespace

clierror::Result<std::string> SerializeLockfile(const Lockfile& lockfile) {
  config::YamlWriter w(4);
  std::string arena;
  w.BeginMapping();
  w.IntegerEntry("version", lockfile.version);
  w.StringEntry("generated_at", lockfile.generated_at);
  if (!lockfile.source_files.empty()) {
    w.Key("source_files");
    w.BeginMapping();
    for (const auto& [file, keys] : NaturallySorted(lockfile.source_files, arena)) {
      w.Key(file);
      w.BeginSequence();
      for (const std::string& key : *keys) w.String(key);
      w.EndSequence();
    }
    w.EndMapping();
  }
  w.Key("entries");
  w.BeginMapping();
  for (const auto& [key, entry] : NaturallySorted(lockfile.entries, arena)) {
    w.Key(key);
    w.BeginMapping();
    w.StringEntry("source_hash", entry->source_hash);
    w.EndMapping();
  }
  w.EndMapping();
  w.EndMapping();
  return w.Finish();
}

}  // namespace velkorin::lockfile
