# Every outside library, found once, each behind one target name. Debian 12 provides all of them;
# scripts/packages.txt names the packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(sky_pkg name)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(deps::${name} ALIAS PkgConfig::${name})
endfunction()

sky_pkg(ffmpeg libavcodec libswscale libavutil)
sky_pkg(faad faad2)
sky_pkg(libevent libevent_core libevent_pthreads)
sky_pkg(lua lua5.3)
sky_pkg(cjson libcjson)
sky_pkg(jsoncpp jsoncpp)
sky_pkg(qrencode libqrencode)
sky_pkg(sdl2 sdl2)
sky_pkg(libzip libzip)
# The foreground call gives the input focus itself; the tests stand a notification area up on the
# test display.
sky_pkg(xcb xcb)
# The player benchmark learns when the X server has a picture from its damage events.
sky_pkg(xcb_damage xcb-damage)

sky_pkg(tesseract tesseract lept)
# Tesseract recognises on OpenMP threads; the image library sets how many a reading may use.
find_package(OpenMP REQUIRED COMPONENTS CXX)
sky_pkg(httplib cpp-httplib)

find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(FlatBuffers CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
include(GoogleTest)

find_program(FLATC flatc REQUIRED)

# CImg is header-only; its X11 display is switched off, it only draws into memory.
find_path(CIMG_INCLUDE_DIR CImg.h REQUIRED)
add_library(deps::cimg INTERFACE IMPORTED GLOBAL)
target_include_directories(deps::cimg INTERFACE ${CIMG_INCLUDE_DIR})
target_compile_definitions(deps::cimg INTERFACE cimg_display=0 cimg_use_openmp=0)

# Only OpenCV's core and imgproc are used; link those, not the whole opencv4.pc set. Its image
# codecs module is left out on purpose: it pulls in some hundred format libraries (GDAL, HDF5,
# OpenEXR, poppler, ...) that every program and test loading the image library would load at
# start; the image library reads and writes its files with libpng and libjpeg-turbo instead.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(deps::opencv INTERFACE IMPORTED GLOBAL)
target_include_directories(deps::opencv INTERFACE ${OPENCV_INCLUDE_DIR})
sky_pkg(png libpng)
sky_pkg(jpeg libjpeg)
foreach(module core imgproc)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(deps::opencv INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()
