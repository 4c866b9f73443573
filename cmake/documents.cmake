# Libraries of the document readers and writers: MuPDF (static, with the third-party libraries it does
# not declare), libzip and libxlsxwriter.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVESK_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(TARVESK_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(TARVESK_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TARVESK_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
find_library(TARVESK_MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(TARVESK_MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_path(TARVESK_MUPDF_INCLUDE mupdf/fitz.h REQUIRED)

add_library(tarvesk_documents_deps INTERFACE)
target_include_directories(tarvesk_documents_deps SYSTEM INTERFACE "${TARVESK_MUPDF_INCLUDE}")
target_link_libraries(tarvesk_documents_deps INTERFACE
  "${TARVESK_MUPDF_LIB}" "${TARVESK_MUPDF_THIRD_LIB}"
  mujs gumbo openjp2 jbig2dec jpeg
  PkgConfig::TARVESK_HARFBUZZ PkgConfig::TARVESK_FREETYPE z m
  PkgConfig::TARVESK_LIBZIP PkgConfig::TARVESK_XLSXWRITER)

# MuPDF's static archives are not built for a shared library's symbol table: whatever takes them in
# keeps their symbols to itself, so a program that calls MuPDF directly has a copy of its own.
get_filename_component(mupdf "${TARVESK_MUPDF_LIB}" NAME)
get_filename_component(mupdf_third "${TARVESK_MUPDF_THIRD_LIB}" NAME)
target_link_options(tarvesk_documents_deps INTERFACE
  "LINKER:--exclude-libs=${mupdf}" "LINKER:--exclude-libs=${mupdf_third}")
