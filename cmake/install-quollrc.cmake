# Runs at install time: installs quollrc.sample with its PaletteFile line
# naming the palette where this install puts it (the prefix is known only now:
# cmake --install --prefix). Set by the caller: QUOLL_DATADIR (relative to the
# prefix, or absolute), QUOLL_SAMPLE_IN, QUOLL_SAMPLE_OUT.
set(quoll_datadir "${QUOLL_DATADIR}")
if(NOT IS_ABSOLUTE "${quoll_datadir}")
  set(quoll_datadir "${CMAKE_INSTALL_PREFIX}/${quoll_datadir}")
endif()
file(READ "${QUOLL_SAMPLE_IN}" sample)
string(REGEX REPLACE "\nPaletteFile [^\n]*" "\nPaletteFile ${quoll_datadir}/quoll.pal" sample "${sample}")
file(WRITE "${QUOLL_SAMPLE_OUT}" "${sample}")
file(INSTALL DESTINATION "${quoll_datadir}" TYPE FILE FILES "${QUOLL_SAMPLE_OUT}")
