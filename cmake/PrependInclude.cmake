# cmake -DFILE=<file> -DINCLUDE=<header> -P PrependInclude.cmake
# Puts `#include <header>` in front of the generated file's text.
file(READ "${FILE}" text)
file(WRITE "${FILE}" "#include <${INCLUDE}>\n${text}")
