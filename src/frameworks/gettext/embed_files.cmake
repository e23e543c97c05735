# Writes OUTPUT, a C++ source that defines frameworks::EmbeddedFile over the files in FILES
# (a ;-separated list), each stored under its file name.
set(body "")
set(table "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the package's data files; do not edit.
#include \"frameworks/gettext/embedded_files.h\"

#include <cstddef>

namespace velkorin::frameworks::gettext {

namespace {

${body}
struct EmbeddedEntry {
  const char* name;
  const char* data;
  std::size_t size;
};

const EmbeddedEntry kEmbedded[] = {
${table}    {nullptr, nullptr, 0},
};

}  // namespace

std::optional<std::string_view> EmbeddedFile(std::string_view name) {
  for (const EmbeddedEntry* e = kEmbedded; e->name != nullptr; ++e) {
    if (name == e->name) return std::string_view(e->data, e->size);
  }
  return std::nullopt;
}

}  // namespace velkorin::frameworks::gettext
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
