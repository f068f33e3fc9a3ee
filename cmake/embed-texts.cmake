# Writes a C++ source that holds text files as string constants, so that the program carries them
# and needs none of them at run time. Run as a script:
#   cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DTEXTS="<name>=<path>;..." -P embed-texts.cmake
# Each <name> becomes `extern const std::string_view <ns>::<name>`, holding the file's bytes as
# they are (line ends included).
set(delimiter "corvuline_text")
set(body "")
foreach(entry IN LISTS TEXTS)
  string(FIND "${entry}" "=" split)
  string(SUBSTRING "${entry}" 0 ${split} name)
  math(EXPR from "${split} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the raw string's delimiter")
  endif()
  string(APPEND body "extern const std::string_view ${name};\n")
  string(APPEND body "const std::string_view ${name} = R\"${delimiter}(${content})${delimiter}\";\n\n")
endforeach()
set(text "// Made at build time from text files of the source tree; edit those, not this.\n")
string(APPEND text "#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n${body}}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${text}")
