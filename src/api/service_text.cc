/*
 * Rewrites control characters in service texts as visible escapes, and tests texts for characters
 * that a file cannot hold. EscapeControls copies byte by byte and asks BidiControlAt about bytes
 * that may begin a bidirectional character. The EscapeDisplayTexts overloads apply it in place to
 * chosen fields, and those for lists hand each entry to the overload for one. A backslash is not
 * escaped itself, so the original cannot always be recovered, but a second pass changes nothing.
 */
#include "api/service_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/bytes.h"
#include "platform/xml.h"

namespace velkorin::api {

namespace {

// The code point of the bidirectional formatting character whose UTF-8 form begins `text`, or 0:
// the marks U+200E, U+200F and U+061C, the embeddings and overrides U+202A to U+202E and the
// isolates U+2066 to U+2069. Each can make a text read in another order than it is written.
char32_t BidiControlAt(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xd8 && byte(1) == 0x9c) return 0x061c;
  if (text.size() < 3 || byte(0) != 0xe2) return 0;
  // The lead byte E2 stands for 0x2000 and the next two bytes add six bits each: E2 80 AE gives
  // 0x2000 | 0 | 0x2e, which is U+202E.
  const char32_t cp = 0x2000 | ((byte(1) & 0x3fu) << 6) | (byte(2) & 0x3fu);
  // The masks above drop the top two bits, so without this check the broken bytes E2 00 2E would
  // also pass as U+202E.
  if ((byte(1) & 0xc0) != 0x80 || (byte(2) & 0xc0) != 0x80) return 0;
  const bool bidi = cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
                    (cp >= 0x2066 && cp <= 0x2069);
  return bidi ? cp : 0;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[16];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      out += buf;
      ++i;
    } else if (const char32_t bidi = (c == 0xd8 || c == 0xe2) ? BidiControlAt(text.substr(i)) : 0) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(bidi));
      out += buf;
      // U+061C takes two bytes and the others three; the loop's own step covers the first.
      i += bidi == 0x061c ? 1 : 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool HasForbiddenControl(std::string_view text) {
  // Every byte but the controls other than tab, line feed and carriage return, and DEL.
  static constexpr platform::ByteSet kAllowed = platform::Union(
      platform::Union(platform::BytesFrom(0x20, 0x7e), platform::BytesFrom(0x80, 0xff)),
      platform::BytesOf("\t\n\r"));
  // Stopping short of the end means that a byte outside the allowed set was met.
  return platform::SkipBytesIn(kAllowed, text, 0) != text.size();
}

bool HasCharacterXMLCannotHold(std::string_view text) { return !platform::IsXMLText(text); }

namespace {
void Escape(std::string& text) { text = EscapeControls(text); }
}  // namespace

void EscapeDisplayTexts(AccountResponse& reply) {
  Escape(reply.email);
  Escape(reply.organization.name);
  if (reply.organization.roles) {
    for (std::string& role : *reply.organization.roles) Escape(role);
  }
  Escape(reply.plan.type);
  Escape(reply.plan.name);
  Escape(reply.plan.currency);
}

void EscapeDisplayTexts(AuthPollResponse& reply) {
  Escape(reply.email);
  if (reply.organization) Escape(reply.organization->name);
}

void EscapeDisplayTexts(AuthVerifyResponse& reply) {
  Escape(reply.email);
  Escape(reply.organization.name);
}

void EscapeDisplayTexts(TranslateJobStatusResponse& reply) {
  Escape(reply.status);
  Escape(reply.error);
}

void EscapeDisplayTexts(TranslateJobsStatusResponse& reply) {
  for (TranslateJobStatusResponse& status : reply.statuses) EscapeDisplayTexts(status);
}

void EscapeDisplayTexts(TranslateResultResponse& reply) {
  for (TranslateFailure& failure : reply.failures) Escape(failure.message);
  Escape(reply.cost.currency);
}

void EscapeDisplayTexts(PendingJobSummary& reply) {
  Escape(reply.created_at);
  // A job without a completion time keeps none.
  if (reply.completed_at) Escape(*reply.completed_at);
}

void EscapeDisplayTexts(PendingJobsResponse& reply) {
  for (PendingJobSummary& job : reply.jobs) EscapeDisplayTexts(job);
}

}  // namespace velkorin::api
