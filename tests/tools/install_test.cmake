# Installs a build into a fresh prefix in the system's temporary folder and
# checks what lands in PREFIX/BIN (PREFIX/bin unless BIN says otherwise): the
# nnet tool, the program and the files DOCS names, nothing else, and that the
# installed nnet runs (under EMULATOR, Wine for the Windows build) and prints
# its version.
#
#   cmake -DBUILD_DIR=... -DNNET=nnet -DPROGRAM=neuralnetwork -DVERSION=1.0.0
#         [-DEMULATOR=wine] [-DBIN=.] [-DDOCS=LICENSE.txt;README.txt] -P install_test.cmake

if(DEFINED ENV{TMPDIR})
  set(temp $ENV{TMPDIR})
else()
  set(temp /tmp)
endif()
string(RANDOM LENGTH 10 id)
set(prefix ${temp}/nn_install_${id})
file(REMOVE_RECURSE ${prefix})

function(fail message)
  file(REMOVE_RECURSE ${prefix})
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  fail("cmake --install failed (${status}):\n${log}")
endif()

if(NOT DEFINED BIN OR BIN STREQUAL "")
  set(BIN bin)
endif()
if(BIN STREQUAL ".")
  set(bindir ${prefix})
else()
  set(bindir ${prefix}/${BIN})
endif()
file(GLOB installed RELATIVE ${bindir} ${bindir}/*)
list(SORT installed)
set(expected ${NNET} ${PROGRAM} ${DOCS})
list(SORT expected)
if(NOT installed STREQUAL expected)
  fail("${BIN} holds '${installed}' instead of '${expected}'")
endif()

execute_process(COMMAND ${EMULATOR} ${bindir}/${NNET} --version
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "^nnet ${VERSION}\r?\n$")
  fail("the installed nnet --version gave status ${status}, '${out}' and '${err}'")
endif()
file(REMOVE_RECURSE ${prefix})
