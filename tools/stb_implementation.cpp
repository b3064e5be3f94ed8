// The one place where the stb picture reader and writer are compiled, from
// the headers of Debian's libstb-dev. Only the formats nnet reads are built
// in. The reader runs its plain code on every platform: its SIMD JPEG code
// is left out of the 32-bit MinGW build anyway, and without it a JPEG gives
// the same pixels in both builds. Files are read by nnet itself.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNM
#define STBI_NO_SIMD
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
