/*
 * Turns translation entries into gettext PO text. GeneratePO writes the header, then takes the
 * groups in key order and has GeneratePOEntry write each one. The msgstr lines of a plural group
 * come from a slot plan: PlanPluralSlots matches the recorded forms with the language's slots, and
 * BuildPluralSlotPlan adds a warning for each entry left out. The replaceable clock that dates the
 * header is the one piece of state kept between calls.
 */
#include "frameworks/gettext/writer.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "frameworks/gettext/plurals.h"
#include "frameworks/gettext/reader.h"
#include "frameworks/gettext/strings.h"
#include "platform/strings.h"
#include "platform/warnings.h"

namespace velkorin::frameworks::gettext {

namespace {

constexpr std::string_view kUnknownSlotPrefix = "_unknown_slot_";

// "2026-06-17 19:38+0200": the date and time in the reading's zone and the zone's offset.
std::string FormatRevisionDate(const PoClockReading& reading) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(reading.time.time_since_epoch()).count();
  const int64_t offset = reading.utc_offset.count();
  // The offset is added before the UTC breakdown, so the fields show the reading's own wall time
  // whatever zone the process runs in: 17:38 UTC with an offset of 7200 gives 19:38.
  time_t local = static_cast<time_t>(seconds + offset);
  struct tm tm {};
  gmtime_r(&local, &tm);
  // The sign is printed separately, so hours and minutes are split from the absolute value: -19800
  // gives 5 and 30, written "-0530".
  const int64_t magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d%c%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, offset < 0 ? '-' : '+',
                static_cast<int>(magnitude / 3600), static_cast<int>(magnitude % 3600 / 60));
  return text;
}

void AppendQuotedLine(std::string& out, std::string_view text) {
  out += '"';
  out += EscapePOContent(text);
  // The line feed escape is added after EscapePOContent has run, so its backslash is not escaped a
  // second time.
  out += "\\n\"\n";
}

}  // namespace

PoClockReading DefaultPoTimeFunc() {
  PoClockReading reading{.time = std::chrono::system_clock::now()};
  time_t now = std::chrono::system_clock::to_time_t(reading.time);
  struct tm tm {};
  // If the local time can't be worked out, the offset stays zero and the date is written in UTC.
  if (localtime_r(&now, &tm) != nullptr) reading.utc_offset = std::chrono::seconds(tm.tm_gmtoff);
  return reading;
}

PoTimeFunc& po_time_func() {
  static PoTimeFunc* clock = new PoTimeFunc(DefaultPoTimeFunc);
  return *clock;
}

PoClockReading PoTimeNow() {
  const PoTimeFunc& clock = po_time_func();
  // An empty function in po_time_func() falls back to the system clock instead of throwing on the
  // call.
  return clock ? clock() : DefaultPoTimeFunc();
}

std::map<std::string, PoGroup> GroupGettextEntriesByKey(const std::vector<StringEntry>& entries) {
  std::map<std::string, PoGroup> groups;
  for (const StringEntry& e : entries) groups[e.key].push_back(e);
  return groups;
}

std::optional<int64_t> ParseUnknownSlotTag(std::string_view form) {
  if (!form.starts_with(kUnknownSlotPrefix)) return std::nullopt;
  std::string_view digits = form.substr(kUnknownSlotPrefix.size());
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checking after each digit also keeps the multiplication from overflowing on a long run of
    // digits. Leading zeros pass, so "_unknown_slot_04" and "_unknown_slot_4" both mean slot 4.
    if (value >= kMaxGettextPluralSlots) return std::nullopt;
  }
  return value;
}

namespace {

// The group's entries as pointers, for the overloads that take a whole group.
std::vector<const StringEntry*> PointersOf(const PoGroup& group) {
  // The pointers refer to the caller's group and hold only while that vector is neither changed
  // nor destroyed.
  std::vector<const StringEntry*> pointers;
  pointers.reserve(group.size());
  for (const StringEntry& e : group) pointers.push_back(&e);
  return pointers;
}

}  // namespace

PluralSlotPlan BuildPluralSlotPlan(const PoGroup& group, std::string_view language) {
  // The pointer list lives only for this call, but `unplaced` points at the entries of `group`, so
  // the plan stays usable as long as the group does.
  return BuildPluralSlotPlan(PoGroupView(PointersOf(group)), language);
}

PluralSlotPlan BuildPluralSlotPlan(PoGroupView group, std::string_view language) {
  PluralSlotPlan plan = PlanPluralSlots(group, language);
  for (const StringEntry* e : plan.unplaced) {
    platform::Warn(UnplacedFormWarning(language, e->plural_form));
  }
  return plan;
}

std::string UnplacedFormWarning(std::string_view language, std::string_view form) {
  return "Warning: language " + platform::Quote(language) +
         " has no msgstr slot accepting CLDR form " + platform::Quote(form) +
         "; dropping translation\n";
}

PluralSlotPlan PlanPluralSlots(PoGroupView group, std::string_view language) {
  PluralSlotPlan plan;
  // The recorded text of each form; a later entry of the same form replaces an earlier one.
  std::map<std::string_view, std::string_view> recorded;
  for (const StringEntry* e : group) {
    // An entry without a form belongs to no slot; it is passed over and not listed as unplaced.
    if (e->plural_form.empty()) continue;
    // A form counts as placed once some slot accepts it, even if that slot later takes another
    // form's text. Such a text is left out without being listed in `unplaced`.
    if (ParseUnknownSlotTag(e->plural_form) || GettextCLDRFormToIndex(language, e->plural_form)) {
      recorded[e->plural_form] = e->value;
      continue;
    }
    plan.unplaced.push_back(e);
  }
  if (recorded.empty()) return plan;
  const GettextLocaleSpec& rule = GetGettextLocaleSpec(language);
  for (const GettextSlot& slot : rule.slots) {
    // The slot's own order of forms decides, not the order of the group. Russian slot 2 lists many
    // before other, so a group with one and other puts the other text there, while a group that
    // also has many uses that text.
    for (const std::string& form : slot.cldr_forms) {
      auto it = recorded.find(form);
      if (it == recorded.end()) continue;
      plan.slots[slot.index] = it->second;
      plan.highest = std::max(plan.highest, slot.index);
      break;
    }
  }
  // Tagged forms come second so that they override the rule's choice: for English,
  // "_unknown_slot_1" replaces the text that other put into slot 1.
  for (const auto& [form, text] : recorded) {
    if (auto n = ParseUnknownSlotTag(form)) {
      plan.slots[*n] = text;
      plan.highest = std::max(plan.highest, *n);
    }
  }
  return plan;
}

std::string PluralSourceFromEntries(const PoGroup& group) {
  return PluralSourceFromEntries(PoGroupView(PointersOf(group)));
}

std::string PluralSourceFromEntries(PoGroupView group) {
  for (const StringEntry* e : group) {
    if (!e->plural_source.empty()) return e->plural_source;
  }
  return "";
}

std::string GeneratePOHeader(std::string_view language) {
  std::string out;
  out += "# Translations for ";
  out += language;
  // The entry with an empty msgid is where gettext looks for a file's header fields.
  out += "\n# Generated by Velkorin CLI\nmsgid \"\"\nmsgstr \"\"\n";
  AppendQuotedLine(out, "PO-Revision-Date: " + FormatRevisionDate(PoTimeNow()));
  AppendQuotedLine(out, "Language: " + std::string(language));
  AppendQuotedLine(out, "Content-Type: text/plain; charset=UTF-8");
  AppendQuotedLine(out, "Content-Transfer-Encoding: 8bit");
  AppendQuotedLine(out, "Plural-Forms: " + GettextPluralFormsHeader(language));
  return out;
}

std::string GeneratePOEntry(const PoGroup& group, std::string_view language,
                            int64_t file_nplurals) {
  return GeneratePOEntry(PoGroupView(PointersOf(group)), language, file_nplurals);
}

std::string GeneratePOEntry(PoGroupView group, std::string_view language, int64_t file_nplurals) {
  // Making the plan here is what gives the warnings; callers that already hold a plan use the
  // overload below and get none.
  return GeneratePOEntry(group, BuildPluralSlotPlan(group, language), language, file_nplurals);
}

// `plan` must come from the same group and language, since the msgstr texts of a plural entry are
// taken from it alone.
std::string GeneratePOEntry(PoGroupView group, const PluralSlotPlan& plan,
                            std::string_view language, int64_t file_nplurals) {
  if (group.empty()) return "";
  const StringEntry& first = *group.front();
  std::string out;
  if (!first.comment.empty()) {
    // Each line needs its own "#. " prefix, because a PO comment ends at the line feed.
    for (const std::string& line : platform::Split(first.comment, '\n')) {
      out += "#. ";
      out += line;
      out += '\n';
    }
  }
  bool plural = false;
  for (const StringEntry* e : group) plural = plural || !e->plural_form.empty();
  // A key without a context is the msgid itself.
  std::string decoded_context, decoded_msgid;
  // Both are views, either into the first entry's key or into the decoded strings above, which is
  // why those are declared outside the branch.
  std::string_view context, msgid = first.key;
  if (first.key.starts_with(kPhoenixContextMarker) || first.key.find('\0') != std::string::npos) {
    std::tie(decoded_context, decoded_msgid) = DecodePhoenixKey(first.key);
    context = decoded_context;
    msgid = decoded_msgid;
  }
  if (!context.empty()) {
    out += "msgctxt ";
    AppendPOString(out, context);
    out += '\n';
  }
  out += "msgid ";
  AppendPOString(out, msgid);
  out += '\n';
  if (!plural) {
    out += "msgstr ";
    // Without a plural form just the first entry's value is written.
    AppendPOString(out, first.value);
    out += '\n';
    return out;
  }
  std::string source = PluralSourceFromEntries(group);
  out += "msgid_plural " + FormatPOString(source.empty() ? msgid : source) + "\n";
  // The count covers the largest demand, so no planned slot is cut off. English has 2 slots, but a
  // text in slot 4 raises the count to 5, and slots 1 to 3 are written empty if nothing fills
  // them.
  int64_t count =
      std::max({GetGettextLocaleSpec(language).nplurals, plan.highest + 1, file_nplurals});
  for (int64_t i = 0; i < count; ++i) {
    auto it = plan.slots.find(i);
    out += "msgstr[" + std::to_string(i) + "] " +
           FormatPOString(it == plan.slots.end() ? std::string_view() : it->second) + "\n";
  }
  return out;
}

std::string GeneratePO(const std::map<std::string, PoGroup>& groups, std::string_view language) {
  std::string out = GeneratePOHeader(language);
  out += '\n';
  for (const auto& [key, group] : groups) {
    // A fresh file has no count of its own to match; 0 never wins the maximum in GeneratePOEntry.
    out += GeneratePOEntry(group, language, 0);
    out += '\n';
  }
  return out;
}

}  // namespace velkorin::frameworks::gettext
