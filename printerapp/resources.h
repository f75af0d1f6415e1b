// The data the printer application serves from memory, made from the files
// in printerapp/icons and printerapp/strings when it is built.
#ifndef RASTEROUT_PRINTERAPP_RESOURCES_H
#define RASTEROUT_PRINTERAPP_RESOURCES_H

#include <cstddef>

namespace rasterout::app::resources {

// The icons, PNG: 48, 128 and 512 pixels square.
extern const unsigned char icon48[];
extern const std::size_t icon48_size;
extern const unsigned char icon128[];
extern const std::size_t icon128_size;
extern const unsigned char icon512[];
extern const std::size_t icon512_size;

// The English strings file (NUL-terminated).
extern const unsigned char strings_en[];
extern const std::size_t strings_en_size;

}  // namespace rasterout::app::resources

#endif  // RASTEROUT_PRINTERAPP_RESOURCES_H
