# The Debian package of the Linux release build:
#   cmake --build build/release --target package
# writes build/release/packages/neuralnetwork_1.0.0_amd64.deb, installed
# under /usr: the program and nnet, a manual page for each (made from their
# --help with help2man), the copyright file, the changelog, the desktop
# entry with its icons, and the launcher the desktop entry starts. The files
# other than the two programs are made here, into BUILD/packaging, and are
# installed by `cmake --install` too.
#
# Only the plain Linux build makes them: the sanitizer and fuzz builds make
# no package, and a cross build could not run the programs for their help.
if(NN_SANITIZE OR NN_FUZZ OR CMAKE_CROSSCOMPILING OR NOT TARGET neuralnetwork OR NOT TARGET nnet)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME neuralnetwork)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The desktop entry and the launcher name the installed programs by the
# prefix they are installed under: with DESTDIR, that is /usr itself rather
# than CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "${CPACK_PACKAGE_VENDOR} <maintainers@users.noreply.c-seed-d8e54490.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends line from the libraries the programs link (dpkg-shlibdeps);
# it reads the symbols of stripped binaries, as Debian ships them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "trains small neural networks to name what a 32 x 32 picture shows")
set(CPACK_PACKAGE_DESCRIPTION
    "At start-up the program trains twenty small convolutional networks, one
for each group of five CIFAR-100 classes, from a training file of labelled
pictures. It then shows a picture in its window and, on request, runs all
twenty networks on it and names the best class with a confidence figure.
Training is reproducible to the bit.

Started from the desktop menu it runs in ~/.local/share/neuralnetwork and
writes demo pictures there the first time. The nnet tool converts CIFAR-100
files into training files, writes demo pictures, trains and evaluates the
networks without a window, saves them and answers picture files with them.")

set(debian_source ${CMAKE_CURRENT_LIST_DIR}/debian)
set(debian_build ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${debian_build})
set(debian_outputs)

# The copyright file, in Debian's machine-readable format, with the text of
# LICENSE (Debian calls the MIT licence "Expat").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" license_holder "${license_text}")
set(license_holder "${CMAKE_MATCH_1}")
string(FIND "${license_text}" "Permission is hereby granted" license_start)
string(SUBSTRING "${license_text}" ${license_start} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(CONFIGURE OUTPUT ${debian_build}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_DEBIAN_PACKAGE_NAME}
Upstream-Contact: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}

Files: *
Copyright: ${license_holder}
License: Expat

License: Expat
 ${license_text}
")
install(FILES ${debian_build}/copyright DESTINATION share/doc/neuralnetwork)

find_program(NN_GZIP gzip REQUIRED)
find_program(NN_HELP2MAN help2man)
find_program(NN_RSVG_CONVERT rsvg-convert)

# The changelog, compressed as Debian keeps it (gzip -n: no name or time in
# the file, so the same source gives the same package).
add_custom_command(OUTPUT ${debian_build}/changelog.gz
  COMMAND ${NN_GZIP} -9nc ${debian_source}/changelog > ${debian_build}/changelog.gz
  DEPENDS ${debian_source}/changelog)
list(APPEND debian_outputs ${debian_build}/changelog.gz)
install(FILES ${debian_build}/changelog.gz DESTINATION share/doc/neuralnetwork)

# The manual pages, from each program's --help and --version and the extra
# sections of our include files; nnet's has a section of all its commands,
# each as `nnet help COMMAND` describes it.
if(NN_HELP2MAN)
  add_custom_command(OUTPUT ${debian_build}/neuralnetwork.1.gz
    COMMAND ${NN_HELP2MAN} --no-info --section 1 --include ${debian_source}/neuralnetwork.h2m
            --output ${debian_build}/neuralnetwork.1 $<TARGET_FILE:neuralnetwork>
    COMMAND ${NN_GZIP} -9nf ${debian_build}/neuralnetwork.1
    DEPENDS neuralnetwork ${debian_source}/neuralnetwork.h2m VERBATIM)
  add_custom_command(OUTPUT ${debian_build}/nnet.1.gz
    COMMAND bash ${debian_source}/command_sections.sh $<TARGET_FILE:nnet>
            > ${debian_build}/nnet-commands.h2m
    COMMAND ${NN_HELP2MAN} --no-info --section 1 --include ${debian_source}/nnet.h2m
            --include ${debian_build}/nnet-commands.h2m --output ${debian_build}/nnet.1 $<TARGET_FILE:nnet>
    COMMAND ${NN_GZIP} -9nf ${debian_build}/nnet.1
    DEPENDS nnet ${debian_source}/nnet.h2m ${debian_source}/command_sections.sh)
  list(APPEND debian_outputs ${debian_build}/neuralnetwork.1.gz ${debian_build}/nnet.1.gz)
  install(FILES ${debian_build}/neuralnetwork.1.gz ${debian_build}/nnet.1.gz DESTINATION share/man/man1)
else()
  message(STATUS "help2man not found: no manual pages (the Debian package needs them)")
endif()

# The icon: the SVG itself, and PNGs of the usual sizes for menus that want
# them.
install(FILES ${NN_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps RENAME neuralnetwork.svg)
if(NN_RSVG_CONVERT)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${debian_build}/icons/${size}x${size}/neuralnetwork.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_build}/icons/${size}x${size}
      COMMAND ${NN_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${NN_ICON_SVG}
      DEPENDS ${NN_ICON_SVG} VERBATIM)
    list(APPEND debian_outputs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: the icon is installed as SVG only")
endif()

add_custom_target(debian_files ALL DEPENDS ${debian_outputs})

# The desktop entry and its launcher name the installed programs, so they are
# written when installing, for the prefix installed under.
install(CODE "
  set(libexec \"\${CMAKE_INSTALL_PREFIX}/libexec/neuralnetwork\")
  foreach(file
      \"${debian_source}/desktop-start.in|\${libexec}/desktop-start\"
      \"${debian_source}/neuralnetwork.desktop.in|\${CMAKE_INSTALL_PREFIX}/share/applications/neuralnetwork.desktop\")
    string(REPLACE \"|\" \";\" file \"\${file}\")
    list(GET file 0 template)
    list(GET file 1 installed)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${installed}\")
    configure_file(\"\${template}\" \"\$ENV{DESTDIR}\${installed}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${installed}\")
  endforeach()
")
