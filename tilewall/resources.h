#pragma once
// Tilewall's images, compiled into the program: resource n is the image "<n>.png" of skins/tilewall.

#include "platform/d3d/texture.h"

d3d::HMODULE TilewallModule();
