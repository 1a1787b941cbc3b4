# Writes an assembler file that embeds every file under DIR with .incbin, and a
# C++ index of them (path, data, size). Run at build time:
#   cmake -DDIR=<folder> -DOUT_S=<file.S> -DOUT_CPP=<file.cpp> -P gen_embed.cmake
# Each file's MD5 is written beside its .incbin so that a changed file changes
# the assembler text and is assembled again. Outputs are rewritten only when
# they differ, so an unchanged UI costs nothing.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)

set(s "# Generated: embedded UI files.\n.section .rodata.ll_embed,\"a\"\n")
set(cpp "// Generated: index of the embedded UI files.\n#include <cstddef>\n#include \"httpapi/embedded.h\"\n\nextern \"C\" {\n")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  file(MD5 "${DIR}/${f}" sum)
  file(SIZE "${DIR}/${f}" size)
  string(APPEND s ".balign 16\n.global ll_embed_${i}\nll_embed_${i}:\n# ${sum}\n.incbin \"${DIR}/${f}\"\n.byte 0\n")
  string(APPEND cpp "extern const unsigned char ll_embed_${i}[];\n")
  string(APPEND table "    {\"/${f}\", ll_embed_${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND s ".section .note.GNU-stack,\"\",@progbits\n")
string(APPEND cpp "}\n\nnamespace httpapi {\n\nconst EmbeddedFile kEmbeddedFiles[] = {\n${table}    {nullptr, nullptr, 0},\n};\nconst std::size_t kEmbeddedCount = ${i};\n\n}  // namespace httpapi\n")

foreach(pair "OUT_S;s" "OUT_CPP;cpp")
  list(GET pair 0 var)
  list(GET pair 1 content)
  set(tmp "${${var}}.tmp")
  file(WRITE "${tmp}" "${${content}}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${tmp}" "${${var}}")
  file(REMOVE "${tmp}")
endforeach()
