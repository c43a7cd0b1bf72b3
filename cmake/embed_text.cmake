# Turns a text file into a C++ source defining `const char <NAMESPACE>::<NAME>[]` with its content.
# cmake -DIN=<file> -DOUT=<source> -DNAMESPACE=<ns> -DNAME=<name> -P embed_text.cmake
file(READ "${IN}" content)
string(FIND "${content}" ")tavro_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\nnamespace ${NAMESPACE} {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"tavro_embed(${content})tavro_embed\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
