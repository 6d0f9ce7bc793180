# Writes a C++ source holding the given files as byte arrays, so that the program
# carries Leaflet inside it and every page it writes is standalone.
# Called with -DOUTPUT=file.cpp -DJS=leaflet.js -DCSS=leaflet.css
function(embed_file path symbol out_var)
  file(READ "${path}" content)
  # The source-map comment points at a file the page will never have.
  string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" content "${content}")
  # The page inlines each file in a <script> or <style> element, which the first
  # "</script" or "</style" (in any case) would end early, breaking every page.
  string(TOLOWER "${content}" lowered)
  foreach(closing "</script" "</style")
    string(FIND "${lowered}" "${closing}" at)
    if(at GREATER_EQUAL 0)
      message(FATAL_ERROR "${path} holds \"${closing}\" (at byte ${at}), which would end its element "
                          "in every page early; it cannot be inlined as it is.")
    endif()
  endforeach()
  file(WRITE "${OUTPUT}.tmp" "${content}")
  file(READ "${OUTPUT}.tmp" hex HEX)
  file(REMOVE "${OUTPUT}.tmp")
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){24})" "\\1\n" bytes "${bytes}")
  set(${out_var} "extern const char ${symbol}_data[] = {\n${bytes}\n};\nextern const std::size_t ${symbol}_size = ${size};\n" PARENT_SCOPE)
endfunction()

embed_file("${JS}" leaflet_js js_part)
embed_file("${CSS}" leaflet_css css_part)
file(WRITE "${OUTPUT}" "// Generated from the Leaflet package at build time; do not edit.\n#include <cstddef>\n\nnamespace route::assets {\n${js_part}\n${css_part}\n} // namespace route::assets\n")
