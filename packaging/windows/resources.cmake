# The Windows executables' own resources: the program's icon, drawn from
# packaging/icon.svg at build time, a version resource that Explorer shows
# under Properties > Details, and the manifest (packaging/windows/manifest.xml.in:
# the supported systems and per-monitor DPI awareness).
#
#   nn_windows_resources(TARGET "File description")
include_guard(GLOBAL)

# rsvg-convert renders the SVG at each size; icotool (icoutils) packs the
# PNGs into one .ico: the small ones as bitmaps, which every Windows reads,
# the 256-pixel one as the PNG file itself, as Windows keeps its large icons
# (a tenth of the bitmap's bytes).
find_program(NN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(NN_ICOTOOL icotool REQUIRED)

set(NN_ICON_SIZES 16 32 48 256)
set(NN_ICON_DIR ${PROJECT_BINARY_DIR}/packaging/icon)
set(NN_ICON_FILE ${NN_ICON_DIR}/neuralnetwork.ico)
set(NN_ICON_PNGS "")
set(NN_ICON_RENDER "")
foreach(size IN LISTS NN_ICON_SIZES)
  if(size EQUAL 256)
    list(APPEND NN_ICON_PNGS --raw=${NN_ICON_DIR}/icon-${size}.png)
  else()
    list(APPEND NN_ICON_PNGS ${NN_ICON_DIR}/icon-${size}.png)
  endif()
  list(APPEND NN_ICON_RENDER COMMAND ${NN_RSVG_CONVERT} --width ${size} --height ${size}
       --output ${NN_ICON_DIR}/icon-${size}.png ${PROJECT_SOURCE_DIR}/packaging/icon.svg)
endforeach()
add_custom_command(OUTPUT ${NN_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NN_ICON_DIR}
  ${NN_ICON_RENDER}
  COMMAND ${NN_ICOTOOL} --create --output=${NN_ICON_FILE} ${NN_ICON_PNGS}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/icon.svg
  COMMENT "Drawing the program's icon (${NN_ICON_SIZES} pixels, the largest as PNG)"
  VERBATIM)
# A target of its own, so that executables in other folders can wait for it.
add_custom_target(nn_windows_icon DEPENDS ${NN_ICON_FILE})

function(nn_windows_resources target description)
  # Set again here: the function may be called from another folder's scope.
  set(NN_ICON_FILE ${PROJECT_BINARY_DIR}/packaging/icon/neuralnetwork.ico)
  get_target_property(NN_RC_NAME ${target} OUTPUT_NAME)
  if(NOT NN_RC_NAME)
    set(NN_RC_NAME ${target})
  endif()
  set(NN_RC_DESCRIPTION "${description}")
  # The manifest names the processor the executable is built for.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(NN_RC_ARCHITECTURE amd64)
  else()
    set(NN_RC_ARCHITECTURE x86)
  endif()
  set(NN_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/manifest.xml.in ${NN_RC_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${NN_ICON_FILE};${NN_RC_MANIFEST}")
  add_dependencies(${target} nn_windows_icon)
endfunction()
