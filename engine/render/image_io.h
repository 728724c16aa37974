#pragma once
// PNG files of screenshots, rows top to bottom, 8-bit RGBA.

#include <cstdint>
#include <string>
#include <vector>

namespace render {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);

}  // namespace render
