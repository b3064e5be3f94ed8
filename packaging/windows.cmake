# The Windows release, written by `cmake --build build/win32 --target package`
# and `cmake --build build/win64 --target package` into each build's packages/:
#   NeuralNetwork-VERSION-win32.zip        the 32-bit programs, LICENSE.txt, README.txt
#   NeuralNetwork-VERSION-win64.zip        the 64-bit programs, LICENSE.txt, README.txt
#   NeuralNetwork-VERSION-win32-setup.exe  a per-user installer (NSIS, itself a
#                                          32-bit program) of both: the 64-bit
#                                          programs on 64-bit Windows, the 32-bit
#                                          ones elsewhere
# The installer comes with the 32-bit build and takes the 64-bit programs
# from the 64-bit build (NN_WIN64_BUILD_DIR), which is built first.
# The programs carry their icon and version (packaging/windows/resources.cmake).

# The text files, with Windows line endings.
set(NN_WINDOWS_DOCS ${PROJECT_BINARY_DIR}/packaging/windows)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${NN_WINDOWS_DOCS}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${NN_WINDOWS_DOCS}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${NN_WINDOWS_DOCS}/LICENSE.txt ${NN_WINDOWS_DOCS}/README.txt DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
  set(NN_WIN64_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/win64
      CACHE PATH "The 64-bit Windows build whose programs the installer holds too")
  set(CPACK_NSIS_NN_WIN64_PROGRAM ${NN_WIN64_BUILD_DIR}/app/NeuralNetwork.exe)
  set(CPACK_NSIS_NN_WIN64_TOOL ${NN_WIN64_BUILD_DIR}/tools/nnet.exe)
  # The uninstaller's version resource names it, not the installer: the
  # installer's description ends in "installer", the uninstaller's (patched
  # in place as makensis writes it) in "uninstall", of the same length.
  find_program(NN_PYTHON3 python3 REQUIRED)
  set(CPACK_NSIS_NN_UNINSTALLER_TEXT
      "${NN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/windows/uninstaller_version.py")
endif()
# The zip's files sit at its root: Windows' "Extract All" makes the folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The installer's name and other per-generator settings.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows/cpack_options.cmake)

# The installer comes from our own script (packaging/windows/NSIS.template.in):
# a per-user install without administrator rights, which also writes the demo
# pictures into the program's working folder.
list(PREPEND CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
set(CPACK_NSIS_PACKAGE_NAME "Neural Network Number Recognition")
set(CPACK_PACKAGE_INSTALL_DIRECTORY NeuralNetwork)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY NeuralNetwork)
# What the demo pictures take: 50,000 records of 3074 bytes (KiB, rounded up).
math(EXPR NN_DEMO_DATA_KB "(50000 * 3074 + 1023) / 1024")
set(CPACK_NSIS_NN_DEMO_DATA_KB ${NN_DEMO_DATA_KB})
# What the CIFAR-100 pictures take once downloaded: the training and test
# files, 60,000 records (KiB, rounded up).
math(EXPR NN_CIFAR100_KB "(60000 * 3074 + 1023) / 1024")
set(CPACK_NSIS_NN_CIFAR100_KB ${NN_CIFAR100_KB})
# The installer's icon is the programs' (packaging/windows/resources.cmake);
# its licence page shows LICENSE, with Windows line endings.
set(CPACK_NSIS_NN_ICON ${PROJECT_BINARY_DIR}/packaging/icon/neuralnetwork.ico)
set(CPACK_NSIS_NN_LICENSE ${NN_WINDOWS_DOCS}/LICENSE.txt)
# The installer's version resource; the programs' say the same
# (packaging/windows/resources.rc.in).
set(CPACK_NSIS_NN_COPYRIGHT
    "Copyright (c) 2026 The Neural Network Number Recognition developers. MIT License.")
