// Edits of a file's lines collected first and applied once when the text is rendered, so that
// the positions the caller holds stay valid and many edits of a large file stay linear. The JSON
// updaters edit owned lines (which they also change in place: spans, commas); the PO updater
// edits views into a text it keeps alive.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkorin::frameworks {

/// Where a block inserted before a line goes when blocks were inserted there before.
enum class InsertOrder {
  /// Before the earlier blocks, as successive insertions at one place end up.
  kLatestFirst,
  /// After the earlier blocks: the blocks come out in the order given.
  kInOrder,
};

/// The lines of a text (`Line` is std::string or std::string_view) and the edits to apply to
/// them: insertions before a line, replacements of a line by a block, removals.
template <typename Line, InsertOrder kOrder>
class BasicLineEdits {
 public:
  explicit BasicLineEdits(std::vector<Line> lines) : lines_(std::move(lines)) {}

  /// The lines as they stand (Set and in-place changes applied, the other edits not).
  std::vector<Line>& lines() { return lines_; }
  const std::vector<Line>& lines() const { return lines_; }

  /// Gives line `index` the text `line` at once (the edits keep the text a view points to).
  void Set(int64_t index, std::string line) {
    if constexpr (std::is_same_v<Line, std::string_view>) {
      owned_.push_back(std::move(line));
      lines_[static_cast<size_t>(index)] = owned_.back();
    } else {
      lines_[static_cast<size_t>(index)] = std::move(line);
    }
  }

  /// Puts `block` before line `index` (an index outside the lines appends at the end); blocks
  /// given for one index are ordered by kOrder.
  void InsertBefore(int64_t index, std::vector<std::string> block) {
    const int64_t n = static_cast<int64_t>(lines_.size());
    if (index < 0 || index > n) index = n;
    inserted_[index].push_back(std::move(block));
  }

  /// Puts `block` before line `index` ahead of every block given there so far, whatever kOrder.
  void InsertFirst(int64_t index, std::vector<std::string> block) {
    const int64_t n = static_cast<int64_t>(lines_.size());
    if (index < 0 || index > n) index = n;
    auto& blocks = inserted_[index];
    if constexpr (kOrder == InsertOrder::kLatestFirst) {
      blocks.push_back(std::move(block));
    } else {
      blocks.insert(blocks.begin(), std::move(block));
    }
  }

  /// Replaces line `index` by `block` (possibly several lines, or none).
  void ReplaceLine(int64_t index, std::vector<std::string> block) {
    replaced_[index] = std::move(block);
  }

  /// Leaves line `index` out.
  void Remove(int64_t index) { replaced_[index].clear(); }

  /// Whether line `index` is replaced or removed.
  bool IsReplaced(int64_t index) const { return replaced_.contains(index); }

  /// Whether blocks were put after the last line.
  bool HasInsertedAtEnd() const { return inserted_.contains(static_cast<int64_t>(lines_.size())); }

  /// Calls `emit(std::string_view)` for every line of the result, in order.
  template <typename Emit>
  void ForEachLine(Emit&& emit) const {
    ForEachLineBeforeEnd(emit);
    ForEachLineAtEnd(emit);
  }

  /// Calls `emit(std::string_view)` for the lines with their edits, in order, leaving out the
  /// blocks put after the last line.
  template <typename Emit>
  void ForEachLineBeforeEnd(Emit&& emit) const {
    const int64_t n = static_cast<int64_t>(lines_.size());
    for (int64_t i = 0; i < n; ++i) {
      EmitInserted(i, emit);
      if (auto r = replaced_.find(i); r != replaced_.end()) {
        for (const std::string& line : r->second) emit(std::string_view(line));
      } else {
        emit(std::string_view(lines_[static_cast<size_t>(i)]));
      }
    }
  }

  /// Calls `emit(std::string_view)` for the lines of the blocks put after the last line.
  template <typename Emit>
  void ForEachLineAtEnd(Emit&& emit) const {
    EmitInserted(static_cast<int64_t>(lines_.size()), emit);
  }

  /// The text: every line with its edits, joined with "\n".
  std::string Render() const {
    size_t size = 0;
    for (const Line& l : lines_) size += l.size() + 1;
    std::string out;
    out.reserve(size + size / 8);
    bool first = true;
    ForEachLine([&](std::string_view line) {
      if (!first) out += '\n';
      first = false;
      out += line;
    });
    return out;
  }

 private:
  template <typename Emit>
  void EmitInserted(int64_t index, Emit& emit) const {
    auto it = inserted_.find(index);
    if (it == inserted_.end()) return;
    auto emit_block = [&](const std::vector<std::string>& block) {
      for (const std::string& line : block) emit(std::string_view(line));
    };
    if constexpr (kOrder == InsertOrder::kLatestFirst) {
      for (auto block = it->second.rbegin(); block != it->second.rend(); ++block)
        emit_block(*block);
    } else {
      for (const std::vector<std::string>& block : it->second) emit_block(block);
    }
  }

  std::vector<Line> lines_;
  std::deque<std::string> owned_;
  std::map<int64_t, std::vector<std::vector<std::string>>> inserted_;
  std::map<int64_t, std::vector<std::string>> replaced_;
};

}  // namespace velkorin::frameworks
