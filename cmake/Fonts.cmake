# The interface fonts. qv_fonts embeds them, under the names the text drawer
# asks for, into every program that links it (qv_OGL does), copied at
# configure time from the Debian packages listed in tools/packages.txt.
find_package(Freetype REQUIRED)

set(qv_font_dir ${CMAKE_BINARY_DIR}/fonts)
set(qv_font_files "")
foreach(pair
    "DejaVuSans.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    "DejaVuSansBold.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
    "TT_NewRodin-B.TTF=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: run tools/setup-deps (fonts-dejavu-core, fonts-droid-fallback)")
  endif()
  configure_file(${source} ${qv_font_dir}/${name} COPYONLY)
  list(APPEND qv_font_files ${qv_font_dir}/${name})
endforeach()

add_library(qv_fonts INTERFACE)
qv_embed_resources(qv_fonts ${qv_font_files})
