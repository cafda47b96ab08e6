#pragma once
// Tilewall's images, compiled into the program: resource n is the image "<n>.png" of skins/tilewall.

#include "platform/d3d/texture.h"

d3d::HMODULE TilewallModule();

// The images by number.
enum TilewallImage : int {
    IMAGE_CLOSE_PRESSED = 101,
    IMAGE_CLOSE_HOVER = 102,
    IMAGE_CLOSE_NORMAL = 103,
    IMAGE_MIN_PRESSED = 104,
    IMAGE_MIN_HOVER = 105,
    IMAGE_MIN_NORMAL = 106,
    IMAGE_PAGE_NORMAL = 107,  // also pressed
    IMAGE_PAGE_HOVER = 108,
    IMAGE_BACKGROUND = 112,
    IMAGE_TILE_FRAME = 113,
    IMAGE_MASTER_BACK = 114,
    IMAGE_SMALL_BACK = 115,
    IMAGE_MASTER_HOME = 116,
    IMAGE_SMALL_HOME = 117,
    IMAGE_MASTER_TASK = 118,
    IMAGE_SMALL_TASK = 119,
    IMAGE_ICON = 120,
    IMAGE_PLACEHOLDER = 121,
};
