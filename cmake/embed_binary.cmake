# Writes a C++ source holding one file's bytes as an array, for data the program
# carries inside itself (the window icon).
# Called with -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DSYMBOL=name; defines
# `const char <SYMBOL>_data[]` and `const std::size_t <SYMBOL>_size` in NAMESPACE.
foreach(var INPUT OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_binary.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n" bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)

file(WRITE "${OUTPUT}"
  "// Generated from ${input_name} at build time; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace ${NAMESPACE} {\n"
  "extern const char ${SYMBOL}_data[] = {\n${bytes}\n};\n"
  "extern const std::size_t ${SYMBOL}_size = ${size};\n"
  "} // namespace ${NAMESPACE}\n")
