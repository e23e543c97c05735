// Helpers of the Android adapter's tests (header only; not part of the library).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/process.h"

namespace velkorin::frameworks::android::test_util {

/// The fixture project of the Android adapter.
inline std::string FixtureDir() {
  return std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/android";
}

/// Runs a program found on PATH; none when it is not installed.
inline std::optional<platform::RunResult> RunTool(const std::string& program,
                                                  std::vector<std::string> args) {
  if (!platform::LookPath(program)) return std::nullopt;
  platform::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.output = platform::Command::Output::kSeparate;
  return platform::Run(platform::Context::Background(), cmd);
}

/// Reads `path` with Python's XML parser: (id, text) of every string (`item type="string"`
/// included), array item and plural item, the id made as the adapter makes it ("name#product"
/// for a product variant) and the text as Android displays it (quotes, white space and escapes
/// read by an implementation of its own: an unknown escape loses its backslash, as does a final
/// backslash); none when python3 is not installed.
inline std::optional<std::vector<std::pair<std::string, std::string>>> ReadWithPython(
    const std::string& path) {
  static const char* kScript = R"(
import json, re, sys, xml.etree.ElementTree as ET

BS = chr(92)
SPACES = ' ' + chr(9) + chr(10) + chr(13)

def display(s):
    out, quoted, pending, has = [], False, False, False
    def emit(ch):
        nonlocal pending, has
        if pending:
            out.append(' ')
        pending, has = False, True
        out.append(ch)
    hex4 = lambda at: re.fullmatch('[0-9a-fA-F]{4}', s[at:at + 4])
    i = 0
    while i < len(s):
        c = s[i]
        if c == '"':
            quoted = not quoted
            i += 1
        elif c == BS and i + 1 == len(s):
            i += 1
        elif c == BS:
            n = s[i + 1]
            if n in 'nt':
                emit(chr(10) if n == 'n' else chr(9)); i += 2
            elif n == 'u' and hex4(i + 2):
                v = int(s[i + 2:i + 6], 16); i += 6
                if 0xD800 <= v < 0xDC00 and s[i:i + 2] == BS + 'u' and hex4(i + 2):
                    low = int(s[i + 2:i + 6], 16)
                    if 0xDC00 <= low < 0xE000:
                        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00); i += 6
                emit(chr(0xFFFD) if 0xD800 <= v < 0xE000 else chr(v))
            elif n == 'u':
                emit(BS); i += 1
            else:
                emit(n); i += 2
        elif c in SPACES and not quoted:
            pending = has
            i += 1
        else:
            emit(c); i += 1
    return ''.join(out)

def key(el):
    p = el.get('product')
    return el.get('name') + ('#' + p if p and p != 'default' else '')

out = []
root = ET.parse(sys.argv[1]).getroot()
for el in root.iter():
    tag = el.tag.split('}')[-1]
    text = lambda e: display(''.join(e.itertext()).strip(SPACES))
    if tag == 'string' or (tag == 'item' and el.get('type') == 'string'):
        out.append([key(el), text(el)])
    elif tag == 'string-array':
        for i, it in enumerate(el.findall('item')):
            out.append(['%s[%d]' % (key(el), i), text(it)])
    elif tag == 'plurals':
        for it in el.findall('item'):
            out.append([key(el) + '.' + it.get('quantity'), text(it)])
print(json.dumps(out))
)";
  auto run = RunTool("python3", {"-c", kScript, path});
  if (!run) return std::nullopt;
  EXPECT_TRUE(run->status.has_value()) << run->error_output;
  std::vector<std::pair<std::string, std::string>> read;
  for (const auto& pair : nlohmann::json::parse(run->output)) read.emplace_back(pair[0], pair[1]);
  return read;
}

}  // namespace velkorin::frameworks::android::test_util
