// Build step: draws the application icon at a larger size from its one
// source image.
//
//   zadodad_scale_icon <source.png> <out.png> <size>
//
// The source is pixel art (three flat colours, no smoothing), so it is
// enlarged by whole multiples with the nearest pixel: every size is the same
// picture with the same crisp edges. A size that is no whole multiple of the
// source's is refused, as is a source that is not square.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zadodad_scale_icon <source.png> <out.png> <size>\n");
    return 2;
  }
  const int size = std::atoi(argv[3]);
  GError* error = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (source == nullptr) {
    std::fprintf(stderr, "zadodad_scale_icon: %s: %s\n", argv[1], error->message);
    g_error_free(error);
    return 1;
  }
  const int width = gdk_pixbuf_get_width(source);
  if (width != gdk_pixbuf_get_height(source) || size <= 0 || size % width != 0) {
    std::fprintf(stderr, "zadodad_scale_icon: %s is %dx%d; %s is no whole multiple of it\n", argv[1], width,
                 gdk_pixbuf_get_height(source), argv[3]);
    g_object_unref(source);
    return 1;
  }
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_NEAREST);
  g_object_unref(source);
  const std::string temporary = std::string(argv[2]) + ".tmp";
  const bool saved = scaled != nullptr && gdk_pixbuf_save(scaled, temporary.c_str(), "png", &error, nullptr);
  if (scaled != nullptr) g_object_unref(scaled);
  if (!saved || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "zadodad_scale_icon: %s cannot be written%s%s\n", argv[2], error ? ": " : "",
                 error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
