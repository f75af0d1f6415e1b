# Turns a file into a C++ source that holds its bytes, for data the
# printer application serves from memory (its icons and strings):
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P embed_file.cmake
# The array ends with a NUL byte that NAME_size does not count, so text
# can be used as a C string.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Made from ${INPUT} by embed_file.cmake.\n"
     "#include <cstddef>\n\n"
     "namespace rasterout::app::resources {\n\n"
     "extern const unsigned char ${NAME}[] = {\n    ${bytes}0x00};\n"
     "extern const std::size_t ${NAME}_size = sizeof ${NAME} - 1;\n\n"
     "}  // namespace rasterout::app::resources\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
