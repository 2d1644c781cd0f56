# Script mode: writes a C++ source embedding every file of a folder that matches a pattern,
# as a sorted list of (file name, contents).
#   cmake -DIN_DIR=... -DPATTERN=... -DOUT=... -DNAMESPACE=... -DSYMBOL=... -P embed_files.cmake
file(GLOB files RELATIVE "${IN_DIR}" "${IN_DIR}/${PATTERN}")
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(f IN LISTS files)
  file(READ "${IN_DIR}/${f}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR n "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char file_${i}[] = {${bytes} 0};\n")
  string(APPEND entries "      {\"${f}\", std::string_view(file_${i}, ${n})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated at build time from ${PATTERN}; do not edit.\n"
  "#include <string_view>\n#include <utility>\n#include <vector>\n\n"
  "namespace ${NAMESPACE} {\nnamespace {\n${arrays}}  // namespace\n\n"
  "const std::vector<std::pair<std::string_view, std::string_view>>& ${SYMBOL}() {\n"
  "  static const std::vector<std::pair<std::string_view, std::string_view>> files = {\n"
  "${entries}  };\n  return files;\n}\n}  // namespace ${NAMESPACE}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
