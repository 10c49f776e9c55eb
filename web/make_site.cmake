# cmake -DSOURCE=web/site -DOUTPUT=build/web/site -DCORE=.../quenby_core.mjs
#       -DFLAC=web/node_modules/libflacjs -P make_site.cmake
# Copies the page's files, the core (.mjs and .wasm) and libFLAC's WebAssembly build (libflacjs,
# pinned in web/package-lock.json: its release build libflac.min.wasm.js/.wasm and its licence)
# into OUTPUT. The service worker's cache
# name carries a hash of every file, so a rebuilt page replaces what browsers keep offline.
get_filename_component(core_dir ${CORE} DIRECTORY)
get_filename_component(core_name ${CORE} NAME_WE)
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
file(GLOB files LIST_DIRECTORIES false ${SOURCE}/*)
list(APPEND files ${core_dir}/${core_name}.mjs ${core_dir}/${core_name}.wasm
  ${FLAC}/dist/libflac.min.wasm.js ${FLAC}/dist/libflac.min.wasm.wasm)
foreach(f IN LISTS files)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing (scripts/install-deps web installs libflacjs)")
  endif()
endforeach()
list(SORT files)
set(hashes "")
foreach(f IN LISTS files)
  file(SHA256 ${f} h)
  string(APPEND hashes ${h})
  get_filename_component(name ${f} NAME)
  if(NOT name STREQUAL "sw.js")
    file(COPY ${f} DESTINATION ${OUTPUT})
  endif()
endforeach()
file(SHA256 ${FLAC}/LICENSE h)
string(APPEND hashes ${h})
configure_file(${FLAC}/LICENSE ${OUTPUT}/libflac-LICENSE.txt COPYONLY)
string(SHA256 stamp "${hashes}")
string(SUBSTRING ${stamp} 0 16 QUENBY_WEB_STAMP)
configure_file(${SOURCE}/sw.js ${OUTPUT}/sw.js @ONLY)
