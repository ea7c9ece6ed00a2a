// Build-time renderer of the default window icon: draws the product mark of logo.svg at
// 32 x 32 through gdk-pixbuf's SVG loader and writes it as straight (not premultiplied)
// 8-bit RGBA, rows top to bottom, into one C++ source file.
//
//   render_icon <logo.svg> <output.cpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: render_icon <logo.svg> <output.cpp>\n";
    return 2;
  }
  constexpr int side = 32;
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_size(argv[1], side, side, &error);
  if (picture == nullptr) {
    std::cerr << "render_icon: cannot draw " << argv[1] << ": " << (error ? error->message : "unknown error") << '\n';
    return 1;
  }
  if (gdk_pixbuf_get_width(picture) != side || gdk_pixbuf_get_height(picture) != side ||
      gdk_pixbuf_get_n_channels(picture) != 4 || gdk_pixbuf_get_bits_per_sample(picture) != 8) {
    std::cerr << "render_icon: " << argv[1] << " did not give a square RGBA picture\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::trunc);
  out << "// Generated from logo.svg by render_icon; do not edit.\n"
         "#include \"main/window_icon.h\"\n\n"
         "namespace tirnel::main {\n\n"
         "const std::array<std::uint8_t, window_icon_side * window_icon_side * 4> window_icon_rgba{\n";
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < side; ++y) {
    out << "   ";
    for (int x = 0; x < side * 4; ++x) out << ' ' << static_cast<int>(pixels[y * stride + x]) << ',';
    out << '\n';
  }
  out << "};\n\n}  // namespace tirnel::main\n";
  g_object_unref(picture);
  if (!out) {
    std::cerr << "render_icon: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
