/*
 * Saves and loads tightly packed RGBA pixels through the stb libraries, reporting failure by
 * returning false.
 */
#include "engine/render/image_io.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>

namespace render {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
  int channels = 0;
  // The last argument makes stb expand to four channels whatever the file holds, so the size below
  // is right; `channels` only receives the file's own count.
  unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!data) return false;
  rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  std::memcpy(rgba.data(), data, rgba.size());
  stbi_image_free(data);
  return true;
}

}  // namespace render
