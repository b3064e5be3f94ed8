# The release packages, written by `cmake --build BUILD --target package`
# (CPack): a zip and an installer in the Windows build, a Debian package in
# the Linux build. What every package shares is set here; each platform's
# file adds its own.
set(CPACK_PACKAGE_NAME "NeuralNetwork")
set(CPACK_PACKAGE_VENDOR "The Neural Network Number Recognition developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "A program that trains twenty small networks to name what a 32 x 32 picture shows")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(NN_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/icon.svg)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake OPTIONAL)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake OPTIONAL)
endif()

include(CPack)
