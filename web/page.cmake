# The browser build: ruleval as a WebAssembly module whose main() the page calls once per run on a fresh
# instance, and the page itself, one self-contained index.html in page/ of the build folder.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
target_link_options(ruleval PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=create_ruleval -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sENVIRONMENT=web,worker
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sFORCE_FILESYSTEM=1 -sTOTAL_STACK=1MB
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','ENV']")

file(GLOB page_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css
     ${PROJECT_SOURCE_DIR}/web/*.js ${PROJECT_SOURCE_DIR}/web/build_page.mjs)
file(GLOB page_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.txt)
list(FILTER page_examples EXCLUDE REGEX "\\.expected_[^/]*$")
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/page/index.html
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/build_page.mjs --glue $<TARGET_FILE:ruleval>
          --wasm $<TARGET_FILE_DIR:ruleval>/ruleval.wasm --web ${PROJECT_SOURCE_DIR}/web
          --out ${CMAKE_BINARY_DIR}/page/index.html ${page_examples}
  DEPENDS ruleval ${page_sources} ${page_examples}
  COMMENT "Assembling page/index.html")
add_custom_target(page ALL DEPENDS ${CMAKE_BINARY_DIR}/page/index.html)

# engine.cpp's join index takes 24 bits of a hash as `hash >> 40`, which assumes a 64-bit std::size_t. In
# wasm32 that shift is undefined and the optimiser drops the index's lookups, so no join matches. While the
# engine shifts past the width of its types here, it is compiled unoptimised: the shift is then the
# machine's (by 40 mod 32), the same for every key, which is all the index needs, at the price of speed.
# The check finds the fixed engine by itself, and the engine goes back to the release flags.
try_compile(engine_shifts_within_width ${CMAKE_BINARY_DIR}/engine_shift_check
  SOURCES ${PROJECT_SOURCE_DIR}/src/engine/engine.cpp
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
  COMPILE_DEFINITIONS -Werror=shift-count-overflow
  CXX_STANDARD 20)
if(NOT engine_shifts_within_width)
  message(STATUS "engine.cpp shifts past the width of std::size_t: compiling it unoptimised (-O0)")
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/engine/engine.cpp PROPERTIES
    COMPILE_OPTIONS "-O0;-Wno-error=shift-count-overflow")
endif()
