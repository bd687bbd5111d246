// Writes the picture fuzz target's seed files into the folder it is given: small PNGs of every
// kind the streaming reader meets or turns down (palette at 8 and 2 bits with and without
// transparency, true colour with alpha, with a transparent colour, at 16 bits, grey, interlaced)
// and one cut short, all with sizes every density divides.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One picture to write. The colour type and interlace values are libpng's own constants and go
// straight into the header; `transparency` has an effect for palette and RGB pictures alone.
struct Seed {
  const char* name;
  int w, h, colourType, bitDepth, interlace;
  bool transparency;
  bool cut;
};

std::vector<unsigned char> Encode(const Seed& s) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a non-zero value, so a failure in any later
  // call ends the program with status 1.
  if (!png || !info || setjmp(png_jmpbuf(png))) std::exit(1);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), s.bitDepth, s.colourType,
               s.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_color colours[4] = {{200, 30, 60}, {20, 200, 90}, {250, 250, 20}, {0, 0, 0}};
    png_set_PLTE(png, info, colours, 4);
    // A tRNS list shorter than the palette leaves the remaining entries opaque, so entry 1 alone
    // is transparent.
    png_byte alphas[2] = {255, 0};
    if (s.transparency) png_set_tRNS(png, info, alphas, 2, nullptr);
  } else if (s.transparency && s.colourType == PNG_COLOR_TYPE_RGB) {
    png_color_16 key{};
    key.red = 7;
    key.green = 9;
    key.blue = 11;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  // 7 for Adam7, otherwise 1. libpng takes whole rows on each pass and picks out that pass's
  // pixels, so a row's bytes must depend on `i` and `y` but not on `pass`.
  const int passes = png_set_interlace_handling(png);
  // Packed size: 6 pixels at 2 bits take 12 bits, so 2 bytes.
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<unsigned char> row(rowBytes);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < s.h; ++y) {
      for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>((i * 37 + static_cast<std::size_t>(y) * 11) % 251);
      // The palette has 4 entries, so 8-bit indices must stay below 4: byte 7 of row 1 is 270 %
      // 251 = 19, then 3. At 2 bits any byte already holds four valid indices.
      if (s.colourType == PNG_COLOR_TYPE_PALETTE && s.bitDepth == 8) {
        for (auto& b : row) b %= 4;
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Drops the end of the image data and the closing IEND chunk, but keeps the header, so the size
  // can still be read.
  if (s.cut) out.resize(out.size() * 2 / 3);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // Sides are multiples of 6, divisible by 1, 2 and 3: 18x6 at 3x becomes 6x2 at 1x.
  const Seed seeds[] = {
      {"palette", 6, 6, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, false, false},
      {"palette_transparent", 12, 6, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true, false},
      {"palette_2bit", 6, 12, PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, true, false},
      {"rgba", 6, 12, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE, false, false},
      {"rgb_keyed", 18, 6, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, true, false},
      {"rgba_16bit", 6, 6, PNG_COLOR_TYPE_RGBA, 16, PNG_INTERLACE_NONE, false, false},
      {"grey", 6, 6, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, false, false},
      {"rgba_interlaced", 6, 6, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7, false, false},
      {"rgba_cut", 30, 12, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE, false, true},
  };
  for (const Seed& s : seeds) {
    const std::vector<unsigned char> bytes = Encode(s);
    const std::string path = std::string(argv[1]) + "/" + s.name + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    // Buffered bytes may fail to reach the disk until the close, so its result counts too.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "%s cannot be written\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
